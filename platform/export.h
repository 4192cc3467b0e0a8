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

// The calling convention of everything called across compilers: the entry points the host calls and the host
// objects' operations the library calls. Windows plug-in interfaces use __stdcall; elsewhere the platform's one.
#if defined(_WIN32)
#define VORNIX_STDCALL __stdcall
#else
#define VORNIX_STDCALL
#endif
