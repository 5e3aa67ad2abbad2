"""Whether a library file may be loaded: the rule of the desktop's plug-in loader, for the package.

A file is trusted when it, and every folder from the root down to it (after links are resolved), belongs
to root or to the user running Python, and none of them can be written by its group or by every user,
neither by its mode nor by an access control list. A folder with the sticky bit (as /tmp) may be writable
by all: the entry below it is then checked for its owner.
"""

import errno
import os
import pwd
import stat
import struct

__all__ = ["unsafe_to_load"]

_ACL_ATTRIBUTE = "system.posix_acl_access"
_ACL_VERSION = 2
_ACL_USER, _ACL_GROUP, _ACL_MASK, _ACL_WRITE = 0x02, 0x08, 0x10, 0x02


def _trusted_owner(uid):
    return uid == 0 or uid == os.geteuid()


def _owner_name(uid):
    try:
        return f"{pwd.getpwuid(uid).pw_name}, uid {uid}"
    except KeyError:
        return f"uid {uid}"


def _acl_grants_write_to_others(path):
    try:
        data = os.getxattr(path, _ACL_ATTRIBUTE, follow_symlinks=False)
    except OSError:
        return False  # no list, or a file system without them: the mode bits say it all
    if len(data) < 4 or struct.unpack_from("<I", data, 0)[0] != _ACL_VERSION:
        return True  # unreadable: distrust
    for at in range(4, len(data) - 7, 8):
        tag, perm, ident = struct.unpack_from("<HHI", data, at)
        if not perm & _ACL_WRITE:
            continue
        if tag in (_ACL_GROUP, _ACL_MASK):
            return True
        if tag == _ACL_USER and not _trusted_owner(ident):
            return True
    return False


def _unsafe_step(path, is_file):
    what = f"the {'file' if is_file else 'folder'} '{path}'"
    try:
        st = os.lstat(path)
    except OSError as exc:
        return f"{what} cannot be examined ({exc.strerror})"
    if stat.S_ISLNK(st.st_mode):
        return f"{what} was replaced by a link while it was checked"
    if not is_file and not stat.S_ISDIR(st.st_mode):
        return f"{what} is not a folder"
    if is_file and not stat.S_ISREG(st.st_mode):
        return f"{what} is not a regular file"
    if not _trusted_owner(st.st_uid):
        return f"{what} belongs to another user ({_owner_name(st.st_uid)})"
    if not is_file and st.st_mode & stat.S_ISVTX:
        return None  # the entry below it is checked for its owner
    if st.st_mode & stat.S_IWOTH:
        return f"{what} can be written by every user"
    if st.st_mode & stat.S_IWGRP:
        return f"{what} can be written by its group"
    if _acl_grants_write_to_others(path):
        return f"{what} can be written by other users through its access control list"
    return None


def unsafe_to_load(path):
    """(why, real_path): why the file is not to be loaded (None when it may be), and the real path that
    was checked, which is what to load. A file that does not resolve is refused."""
    try:
        real = os.path.realpath(path, strict=True)
    except OSError as exc:
        if exc.errno in (errno.ENOENT, errno.ENOTDIR):
            return f"'{path}' does not exist", None
        return f"its path '{path}' cannot be resolved ({exc.strerror})", None
    parts = real.split(os.sep)[1:]
    step = os.sep
    why = _unsafe_step(step, False)
    if why:
        return why, None
    for i, part in enumerate(parts):
        step = os.path.join(step, part)
        why = _unsafe_step(step, i == len(parts) - 1)
        if why:
            return why, None
    return None, real
