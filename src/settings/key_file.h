#pragma once

#include <QString>

#include <sys/types.h>

// The master key as a file of its own: 32 raw bytes, mode 0600, owned by the user. A file that
// is there is never replaced, truncated or deleted here unless its bytes are known to be kept
// elsewhere; one that cannot be used is refused with the reason, as ssh refuses a private key
// that others can read.
namespace KeyFile {

constexpr int kKeySize = 32;

// What was found at the path, with enough of its stat data to notice a later change.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    long long modifiedNs = 0;
    friend bool operator==(const Identity &, const Identity &) = default;
};
Identity Stat(const QString &path);

enum class State {
    Absent, // nothing at the path: a key may be made there
    Valid,  // key holds the 32 bytes
    Refused // something is there that cannot be used; error says what, nothing was touched
};

struct Reading {
    State state = State::Absent;
    QString error;
    Identity identity;
};
Reading Read(const QString &path, unsigned char *key);

// Creates the file with the given key and its folder (0700) when missing. When another file
// appears at the path first, that one is read instead (into key) and kept. The new file is
// complete on disk before it can be seen under its name.
Reading Create(const QString &path, unsigned char *key);

// Removes the file after its bytes were checked once more against key, and syncs its folder.
// Leaves the file and gives the reason when its bytes differ or it cannot be removed.
QString Remove(const QString &path, const unsigned char *key);

// How a finished temporary file gets its final name without replacing anything there. Create
// tries them in this order: some file systems have no hard links, some no RENAME_NOREPLACE.
enum class Publish { Link, RenameNoReplace, CopyExclusive };
// 0 on success, else the errno; EEXIST when something already has the name. The temporary
// file is gone afterwards only when publishing succeeded by renaming it.
int PublishAs(Publish how, const QString &temporary, const QString &path);

} // namespace KeyFile
