/*
 * On Linux, while an object lives in a root process, the effective capabilities lose the three
 * that override file permissions. The destructor restores only those still permitted. On other
 * systems both are empty.
 */
#include "WithoutFileRights.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Root's rights to read, write and search regardless of the mode bits, and to
// change any file's mode.
constexpr quint32 s_fileRights = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool setEffective(bool on)
{
    // Version 3 takes two data words; all three capabilities lie below 32, so only the first word
    // changes, and pid 0 means the calling thread.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    if (on)
        data[0].effective |= s_fileRights & data[0].permitted;
    else
        data[0].effective &= ~s_fileRights;
    return syscall(SYS_capset, &header, data) == 0;
}
} // namespace

WithoutFileRights::WithoutFileRights()
{
    if (geteuid() == 0) {
        m_dropped = setEffective(false);
        if (!m_dropped)
            qFatal("cannot set aside root's file rights");
    }
}

WithoutFileRights::~WithoutFileRights()
{
    if (m_dropped)
        setEffective(true);
}
#else
WithoutFileRights::WithoutFileRights() {}
WithoutFileRights::~WithoutFileRights() {}
#endif
