// The plug-in's count of live objects and server locks: while it is above zero the host must not unload
// the plug-in's file, because code of that file may still run (a command, a class factory that was locked,
// an open form).
#pragma once

namespace quorvale::plugin {

void object_created();
void object_destroyed();
void lock_server(bool lock);
// True when no object is alive and no lock is held.
bool server_can_unload();

}  // namespace quorvale::plugin
