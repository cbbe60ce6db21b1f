/*
 * Interposes flock for the test program. It fails as the mode set by a LocksUnavailable object
 * says, or from the start when the environment variable is set, and otherwise passes the call on
 * to the next flock found through dlsym(RTLD_NEXT).
 */
#include "LocksUnavailable.h"

#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

namespace
{
enum class Mode { Kept, NotKept, WritableDescriptor };
Mode s_mode = Mode::Kept;
} // namespace

// Takes the place of the C library's for the whole test program.
extern "C" int flock(int fd, int operation)
{
    // Read once, on the first call, so setting the variable later in the run changes nothing.
    static const bool notKeptFromStart = std::getenv(LocksUnavailable::environmentVariable()) != nullptr;
    if (s_mode == Mode::NotKept || notKeptFromStart) {
        errno = ENOLCK;
        return -1;
    }
    if (s_mode == Mode::WritableDescriptor && (operation & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const Flock system = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return system(fd, operation);
}

const char* LocksUnavailable::environmentVariable()
{
    return "ZV_TEST_NO_LOCKS";
}

LocksUnavailable::LocksUnavailable(Kind kind)
{
    s_mode = kind == Kind::NotKept ? Mode::NotKept : Mode::WritableDescriptor;
}

LocksUnavailable::~LocksUnavailable()
{
    s_mode = Mode::Kept;
}
