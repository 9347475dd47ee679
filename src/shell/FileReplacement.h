// The replacement of a file the user names by a whole new one, for every
// writer: the writer writes into path(), a private temporary file in the
// directory of the file the name leads to (through any symbolic links),
// and Commit renames it over that file with the older file's owner, group
// and permissions (a new file's permissions where there was none). A write
// that fails, or never reaches Commit, leaves the older file byte for byte
// and no temporary.
// Where a new file cannot carry the older one's owner and group (a file of
// another user, shared through its group, or one in a sticky directory),
// the older file is written in place instead, keeping them: a copy of its
// contents is made beside it first (where the directory allows), put back
// if the write fails and removed once the new contents are whole.
// A target that exists and is not a regular file (a device, a FIFO, a
// directory) cannot be replaced: it is written directly, path() being the
// name itself and Commit doing nothing, so its errors are the writer's own.
#ifndef TERVAN_SHELL_FILEREPLACEMENT_H
#define TERVAN_SHELL_FILEREPLACEMENT_H

#include <sys/types.h>

#include <string>

class FileReplacement {
public:
    // Notes the target; nothing is made before Begin.
    explicit FileReplacement(const std::string& target);
    // Discard.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Makes the empty temporary file (readable by the owner only until
    // Flush). Returns 0, or the errno of the failure: a missing directory,
    // one that refuses a new file, a loop of symbolic links, an existing
    // file the process may not write (EACCES, EROFS). A directory
    // that refuses new files while the older file itself may be written
    // (EACCES, EPERM) leaves it to be written directly, as before; so does
    // an older file whose owner or group a new file could not carry, its
    // contents copied aside first where the directory takes the copy.
    int Begin();
    // The name the writer was given.
    const std::string& target() const { return target_; }
    // The file to write into once Begin succeeded.
    const std::string& path() const { return direct_ ? target_ : temporary_; }
    // Whether the target is written directly (set by Begin).
    bool direct() const { return direct_; }
    // Whether a copy of the older contents stands beside the target while
    // it is written in place.
    bool keepsCopy() const { return !copy_.empty(); }
    // Puts the temporary's data on the disk and gives it the permissions
    // (and the owner, where the process may): what can still fail once the
    // writer is done, so that a writer of several files flushes them all
    // before it commits any. Returns 0, or the errno of the failure, after
    // which the temporary is gone. Nothing to do for a direct write.
    int Flush();
    // Flush unless done, then renames the temporary over the file the
    // target leads to; a symbolic link stays a link. Returns 0, or the
    // errno of the failure, after which the temporary is gone and the older
    // file is as it was. For a file written in place: puts its new contents
    // on the disk and removes the copy of the older ones.
    int Commit();
    // Removes the temporary, if any and not committed; puts back the older
    // contents of a file written in place from their copy.
    void Discard();

private:
    std::string target_;
    std::string file_;       // the target with its symbolic links followed
    std::string temporary_;  // empty while there is none
    std::string copy_;       // the older contents of a file written in place
    bool direct_ = false;
    bool flushed_ = false;
    bool existed_ = false;   // whether file_ existed at Begin
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

#endif
