// The work files of one remeshing and the external programs it runs.
#ifndef TERVAN_TOPOGRAPHY_WORKDIR_H
#define TERVAN_TOPOGRAPHY_WORKDIR_H

#include <string>
#include <vector>

// One private directory made by mkdtemp under TMPDIR (else the system's
// temporary directory) and removed with everything in it by the
// destructor. A debug directory is the working directory itself: files keep
// their plain names there and nothing is removed. Not copyable.
class WorkDir {
public:
    // Throws TervanError when the directory cannot be made.
    explicit WorkDir(bool debug);
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    // The path of a work file of that name.
    std::string Path(const std::string& name) const;
    bool debug() const { return debug_; }

private:
    std::string dir_;
    bool debug_;
};

// Runs the program with its arguments (argv[0] a path or a name looked up
// on PATH), no shell, its standard output and error into `log`. A program
// that cannot start, dies or exits non-zero throws TervanError naming it
// with its error lines and the last lines of its output. Its exit status
// is kept whatever the process's SIGCHLD disposition (RunProgramToEnd).
void RunProgram(const std::vector<std::string>& argv, const std::string& log);

#endif
