#pragma once

namespace pos {

// The name of a SQLite file layer over the platform's own that hands the frames a transaction appends to the
// write-ahead log to the operating system in a few large writes instead of two small writes per page. A sale
// writes some sixty pages; on a virtual machine each write costs several microseconds of system-call overhead.
//
// What stays the same: every frame is handed over before the commit is published to other connections (at the
// commit frame at the latest, whose write then reports any failure) and before any other operation on the log or
// on the database's shared memory, so readers, checkpoints, crashes and full disks see what they would without it.
// Registered on first call; thread-safe.
const char* walFrameBatchingVfsName();

}  // namespace pos
