#pragma once

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

/// The user a test runs as when it is root: nobody, who owns nothing here.
inline constexpr uid_t ordinaryUser = 65534;
inline constexpr gid_t ordinaryGroup = 65534;

/// In a forked child: gives up root, so permission bits count as they do for
/// a user; an ordinary user stays who it is. False where it cannot.
inline bool becomeOrdinaryUser()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(ordinaryGroup) == 0 &&
           ::setuid(ordinaryUser) == 0 && ::geteuid() == ordinaryUser;
}

/// Who owns the files the ordinary user writes.
inline uid_t ordinaryOwner()
{
    return ::geteuid() == 0 ? ordinaryUser : ::geteuid();
}
