// `melvarin-tool show -`: the library reads regular files only, so what
// standard input holds is copied into a private temporary file first (its
// first MELVARIN_FILE_SIZE bytes: all a read looks at), which goes again
// with this object.
#ifndef MELVARIN_TOOL_STANDARD_INPUT_FILE_H
#define MELVARIN_TOOL_STANDARD_INPUT_FILE_H

#include <string>

class StandardInputFile {
  public:
    // Copies standard input into a new file, readable by its owner alone,
    // in $TMPDIR (or /tmp; on Windows the user's temporary directory).
    StandardInputFile();
    ~StandardInputFile();
    StandardInputFile(const StandardInputFile &) = delete;
    StandardInputFile &operator=(const StandardInputFile &) = delete;

    // The file; empty when it could not be made, error() then holds errno.
    const std::string &path() const { return path_; }
    int error() const { return error_; }

  private:
    std::string path_;
    int error_ = 0;
};

#endif
