// How the library marks what it exports. Inside the library VORNIX_BUILDING is set; users of the static
// archive (the tests) set VORNIX_STATIC; everyone else imports from vornix.dll / libvornix.so.
#pragma once

#if defined(_WIN32)
#if defined(VORNIX_BUILDING)
#define VORNIX_API __declspec(dllexport)
#elif defined(VORNIX_STATIC)
#define VORNIX_API
#else
#define VORNIX_API __declspec(dllimport)
#endif
#else
#define VORNIX_API __attribute__((visibility("default")))
#endif
