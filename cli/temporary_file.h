// The file a track is written into before it takes the track's name, and the
// cleanup that removes it however the program ends. One twin per platform
// (temporary_file_posix.cpp, temporary_file_windows.cpp); one such file at a time.
#pragma once

#include "audio/io.h"

// Makes the endings that can be caught (signals, console events) remove the
// temporary file in progress before the program ends as they would.
void install_cleanup_handlers();

// Removes from the current folder every temporary file that a stopped run
// left: named as this program names its temporaries, a regular file or a
// symbolic link, unchanged for at least a minute, and whose run is gone.
// Says "removed NAME, left by a run that was stopped" of each, or
// "cannot remove NAME: REASON"; one the run may not remove (another user's,
// say) is kept in silence. A folder that cannot be listed is said, and one
// that refuses reading (write and search only) noted; false when any
// removal or the listing failed.
bool temporary_sweep();

// Creates a new temporary file in the current folder, never reusing an
// existing one; no_handle, with *err, when none can be made. Then
// *folder_refused, if given, says whether the folder takes no new file at
// all (no permission, a read-only medium or file system) rather than that
// this one file failed.
io_handle temporary_create(io_error* err, bool* folder_refused = nullptr);

enum publish_status {
    published,
    publish_close_failed,   // the close before the file had its name reported an error
    // The file is whole and synced under the name, which is not taken back,
    // but a step after the naming failed:
    publish_named_unsynced,  // the folder's sync (POSIX systems)
    publish_named_unclosed,  // the file's close
    publish_older_unknown,  // the older file of that name could not be looked at
    publish_owner_failed,   // the older file's mode could not be given to the new one
    publish_link_failed,    // the finished file could not be given a name
    publish_link_refused,   // the system refuses to name an unnamed file: write it again
                            // (temporary_create then makes named files for the rest of the run)
    publish_rename_failed,  // it could not be put in place under the track's name
    publish_name_unusable,  // the name cannot hold a file: a folder has it, or it is too long
    publish_in_use,         // the older file is open in another program, which refuses its
                            // replacing (Windows), also after a second of trying
};

struct publish_result {
    publish_status status;
    io_error error;         // why, when not published
    io_error remove_error;  // nonzero when the temporary file could not be removed after the failure
};

// Gives the finished, synced temporary file the mode (and where allowed the
// owner) of any older regular file of that name, puts it in place under name
// (UTF-8) and closes it. On failure the temporary file is gone, unless
// remove_error says otherwise, and any older file is untouched; after
// publish_named_unsynced or publish_named_unclosed the new file stays under the name.
publish_result temporary_publish(const char* name);

// Closes and removes the temporary file after a failure; nonzero when it
// could not be removed, with why.
io_error temporary_discard();

// The temporary file's name, for a message about a failed removal.
const char* temporary_name();
