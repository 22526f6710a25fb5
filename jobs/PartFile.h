// Atomic outputs: a job writes into a hidden part file beside its final name
// and renames it into place only once the file is finished, so the final
// name is either absent, the file that was there before, or a complete new
// file.
//
// The part file's name follows from the final name alone, so every run, in
// this process or another, finds the same one: ".NAME.part", or, when that
// would be longer than the folder allows a name to be, ".reelconv-HASH.EXT.part"
// (HASH 16 hex digits of the final name, EXT its extension, which the writer
// reads to pick the container). Any final name the folder takes thus has a
// part file name it takes too.
//
// The part file is also the reservation of the name: it holds an advisory
// lock (flock) for as long as the job runs. A part file whose lock nobody
// holds is left over from a conversion that was killed; it is taken over in
// place (locked, then emptied), never removed and made anew, so two runs
// that find it at once cannot both end up holding the name. A lock counts
// only while the locked file is still the one at the part name (a run that
// finished may have renamed it away meanwhile); otherwise reserving starts
// again.
#pragma once

#include <string>

namespace reel {

// The part file of `finalPath`, in the same folder.
std::string PartPathOf(const std::string& finalPath);

class PartFile {
public:
    PartFile() = default;
    ~PartFile();  // discards a part file not committed
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    enum class Result { Reserved, InUse, Failed };
    // Creates (or takes over) and locks the part file of `finalPath`. InUse
    // when another running conversion holds it; Failed with `error`, which
    // names the folder or the final name, when it cannot be made or the
    // final name is too long for the folder.
    Result Reserve(const std::string& finalPath, std::string& error);

    const std::string& PartPath() const { return part_; }

    // Renames the finished part file to the final name, replacing what is
    // there. False with `error` when the rename fails (the part file stays).
    bool Commit(std::string& error);
    // Removes the part file.
    void Discard();

private:
    void Unlock();

    std::string final_;
    std::string part_;
    int fd_ = -1;
};

}  // namespace reel
