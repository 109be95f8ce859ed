/* Preload shim for masters talking to torva-sim: a Linux pseudo-terminal has
 * no parity, so tcsetattr with PARENB on one fails or silently drops it. On
 * pseudo-terminals only, strip the parity bits, let the call succeed, and note
 * the parity that was asked for in $PTYPARITY_DIR/<pty number>, where the
 * simulator reads it before each answer. Real serial ports are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

typedef int (*tcsetattr_fn)(int, int, const struct termios *);

/* The pty number of fd, or -1 when fd is no pseudo-terminal. */
static int pty_number(int fd)
{
    unsigned int n = 0;
    if (ioctl(fd, TIOCGPTN, &n) == 0) /* the master side */
        return (int)n;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return -1;
    char name[64];
    if (ttyname_r(fd, name, sizeof name) == 0 && strncmp(name, "/dev/pts/", 9) == 0)
        return atoi(name + 9);
    /* Unix98 slave devices have the majors 136 to 143. */
    if (major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143)
        return (int)((major(st.st_rdev) - 136) * 256 + minor(st.st_rdev));
    return -1;
}

static void note_parity(int pty, char parity)
{
    const char *dir = getenv("PTYPARITY_DIR");
    if (!dir || !*dir)
        return;
    char path[4096], temp[4096];
    if (snprintf(path, sizeof path, "%s/%d", dir, pty) >= (int)sizeof path)
        return;
    if (snprintf(temp, sizeof temp, "%s/.%d.%ld", dir, pty, (long)getpid()) >= (int)sizeof temp)
        return;
    /* Written aside and renamed, so a reader never sees a half-written file. */
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char text[2] = {parity, '\n'};
    int ok = write(fd, text, sizeof text) == (ssize_t)sizeof text;
    close(fd);
    if (!ok || rename(temp, path) != 0)
        unlink(temp);
}

static tcsetattr_fn real;
static pthread_once_t real_once = PTHREAD_ONCE_INIT;

static void find_real(void)
{
    real = (tcsetattr_fn)dlsym(RTLD_NEXT, "tcsetattr");
}

int tcsetattr(int fd, int action, const struct termios *t)
{
    /* Several workers open their ports at once (autodetect probes every
     * port in parallel): the lookup runs once, whoever comes first. */
    pthread_once(&real_once, find_real);
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    if (!t)
        return real(fd, action, t);
    const int saved = errno;
    const int pty = pty_number(fd);
    errno = saved;
    if (pty < 0)
        return real(fd, action, t);

    struct termios stripped = *t;
    const char parity = !(t->c_cflag & PARENB) ? 'N' : (t->c_cflag & PARODD) ? 'O' : 'E';
    stripped.c_cflag &= ~(tcflag_t)(PARENB | PARODD | CMSPAR);
    const int rc = real(fd, action, &stripped);
    if (rc == 0) {
        note_parity(pty, parity);
        errno = saved;
    }
    return rc;
}
