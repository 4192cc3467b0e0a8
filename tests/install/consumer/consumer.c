/* Links the installed library and opens and closes one family's function object, as a host does. */
#include <stdio.h>

#if defined(__has_include)
#if __has_include(<vornix/vornix.h>)
#include <vornix/vornix.h>
#define HAVE_VORNIX_HEADER 1
#endif
#endif

#ifndef HAVE_VORNIX_HEADER
int WLJE_IFInit(void* arg);
int WLJE_IFExit(void* arg);
#endif

int main(void) {
  const int init = WLJE_IFInit(NULL);
  const int exited = WLJE_IFExit(NULL);
  if (init != 0 || exited != 0) {
    fprintf(stderr, "consumer: WLJE_IFInit answered %d, WLJE_IFExit %d\n", init, exited);
    return 1;
  }
  return 0;
}
