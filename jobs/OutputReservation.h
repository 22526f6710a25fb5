// Atomic outputs: a job writes into ".NAME.part" beside its final name and
// renames it into place only once the file is finished, so the final name is
// either absent, the file that was there before, or a complete new file.
//
// The part file is also the reservation of the name: it is created with
// O_EXCL and holds an advisory lock (flock) for as long as the job runs. A
// part file whose lock nobody holds is left over from a conversion that was
// killed; it is taken over. One whose lock is held belongs to a conversion
// running now (in this process or another), and the name is not free.
#pragma once

#include <string>

namespace reel {

// ".NAME.part" in the folder of `finalPath`.
std::string PartPathOf(const std::string& finalPath);

class OutputReservation {
public:
    OutputReservation() = default;
    ~OutputReservation();  // discards a part file not committed
    OutputReservation(const OutputReservation&) = delete;
    OutputReservation& operator=(const OutputReservation&) = delete;

    enum class Result { Reserved, InUse, Failed };
    // Creates and locks the part file of `finalPath`. InUse when another
    // running conversion holds it; Failed with `error` when it cannot be made.
    Result Reserve(const std::string& finalPath, std::string& error);

    const std::string& PartPath() const { return part_; }
    const std::string& FinalPath() const { return final_; }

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
