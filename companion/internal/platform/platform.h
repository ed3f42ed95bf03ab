// The few system calls that differ between Linux and other POSIX systems
// (macOS): descriptors opened close-on-exec and non-blocking in one step,
// writes to a gone peer that fail instead of raising SIGPIPE, a wake-up
// descriptor for poll loops, and the heap and child-process settings of the
// program and its test fixtures. Linux builds linux.cpp, every other system
// posix.cpp; the CMake option VC_PORTABLE_POSIX builds posix.cpp on Linux too.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

namespace vc::platform {

// A stream socket of `family` (AF_INET, AF_INET6), closed on exec, and
// non-blocking when asked. -1 with errno set on failure.
int OpenStreamSocket(int family, bool non_blocking);

// Accepts one connection on `listen_fd`; the new socket is closed on exec
// and non-blocking when asked; the peer address goes to `peer` when given.
// -1 with errno set on failure (EAGAIN when nothing is waiting on a
// non-blocking listener).
int AcceptConnection(int listen_fd, bool non_blocking, struct sockaddr* peer = nullptr,
                     socklen_t* peer_len = nullptr);

// send() that reports a peer gone as EPIPE instead of raising SIGPIPE.
ssize_t SendNoSignal(int fd, const void* data, std::size_t size);

// A pipe whose two ends are closed on exec, and non-blocking when asked.
// False with errno set on failure.
bool OpenPipe(int fds[2], bool non_blocking);

// Keeps the heap small in a program with many threads; called once at the
// start of main. Does nothing where the allocator has no such setting.
void LimitHeapArenas();

// In a forked child: asks for SIGKILL when the parent dies, so a test
// fixture's daemon never outlives a crashed test. Does nothing where the
// system has no such request (the fixture's own stop still ends the child).
void KillWhenParentDies();

}  // namespace vc::platform
