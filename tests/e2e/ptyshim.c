/* Test-only LD_PRELOAD library: pseudo-terminals do not implement the
 * modem-control ioctls, so the serial library's open and configuration fail on
 * them. Where the real call fails with ENOTTY or EINVAL, a modem-control request
 * is answered as a cable with DSR, CTS and carrier up; every other call passes
 * through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/ioctl.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

static int isModemControl(unsigned long request) {
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

int ioctl(int fd, unsigned long request, ...) {
    static ioctl_fn real = NULL;
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (real == NULL) {
        real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
        if (real == NULL) {
            errno = ENOSYS;
            return -1;
        }
    }
    const int savedErrno = errno;
    const int result = real(fd, request, arg);
    if (result == -1 && (errno == ENOTTY || errno == EINVAL) && isModemControl(request)) {
        if (request == TIOCMGET && arg != NULL) *(int*)arg = TIOCM_DSR | TIOCM_CTS | TIOCM_CD;
        errno = savedErrno;
        return 0;
    }
    return result;
}
