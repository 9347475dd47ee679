#pragma once
// A private directory for the files a test writes: made under TMPDIR (the
// system's default when TMPDIR is unset) and removed with everything in it
// when the object ends, unless the test asked to keep it for inspection.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tervan_test {

class ScratchDir {
public:
    // `prefix` starts the directory's name, "tervan-plot" say.
    explicit ScratchDir(const std::string& prefix) {
        std::error_code ec;
        std::string templ = (std::filesystem::temp_directory_path(ec) / (prefix + "-XXXXXX")).string();
        if (!ec && mkdtemp(templ.data()) != nullptr) path_ = templ;
        else ADD_FAILURE() << "no scratch directory under " << templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!keep_ && !path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    // The path of NAME inside the directory.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Leaves the directory behind (a failed check's pictures).
    void Keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

}  // namespace tervan_test
