// The Exodus writer in a process that ignores SIGCHLD: the system would
// reap ncgen for it, so its exit status could not be read. A run that
// succeeded is still a written file, and a failing ncgen is still an error
// that leaves the old target.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fields/FieldServer.h"
#include "fields/Region.h"
#include "shell/Error.h"
#include "shell/Output.h"
#include "structure/MeshDraft.h"
#include "structure/MeshFormats.h"
#include "structure/TextFile.h"

namespace {

const char* const kNode = "5 3 0 0\n1 0 0 0\n2 1e-4 0 0\n3 0 1e-4 0\n4 0 0 1e-4\n5 1e-4 1e-4 1e-4\n";
const char* const kEle = "2 4 0\n1 1 2 3 4\n2 2 3 4 5\n";

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// SIGCHLD ignored for the test's length, PATH and the disposition restored
// after.
class ExodusWriter : public ::testing::Test {
protected:
    void SetUp() override {
        MakeMaterial("Silicon");
        if (const char* p = std::getenv("PATH")) path_ = p;
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before_), 0);
        char dir[] = "/tmp/tervan-exotest-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        sigaction(SIGCHLD, &before_, nullptr);
        setenv("PATH", path_.c_str(), 1);
        for (const char* f : {"/ncgen", "/out.exo"}) std::remove((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }
    std::string path_, dir_;
    struct sigaction before_ = {};
};

TEST_F(ExodusWriter, AnIgnoredSigchldStillReadsTheStatusOfNcgen) {
    FieldServer f("Exo");
    TextFile node(kNode, "t.node"), elements(kEle, "t.ele");
    MeshDraft d = TetGenDraft(node, elements);
    AddDraftRegion(f, d, 0, false, nullptr, elements);
    const std::string target = dir_ + "/out.exo";
    out::Capture quiet;

    ASSERT_NO_THROW(ExoWrite(f, target, false));
    // A netCDF file (classic or HDF5 based), and the disposition is the
    // process's own again.
    const std::string written = Contents(target);
    EXPECT_TRUE(written.rfind("CDF", 0) == 0 || written.rfind("\x89HDF", 0) == 0);
    struct sigaction now = {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    // An ncgen that fails: an error with its status, the target unchanged.
    {
        std::ofstream script(dir_ + "/ncgen");
        script << "#!/bin/sh\nexit 3\n";
    }
    chmod((dir_ + "/ncgen").c_str(), 0700);
    setenv("PATH", dir_.c_str(), 1);
    try {
        ExoWrite(f, target, false);
        ADD_FAILURE() << "a failing ncgen was taken as a success";
    } catch (const TervanError& e) {
        EXPECT_NE(std::string(e.what()).find("ncgen ended with status 3"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Contents(target), written);
}

}  // namespace
