// A file written beside its final place and put there only when it is complete: a reader never
// sees half a file, and a failure leaves whatever was at the target as it was.
#pragma once

#include <string>

namespace kelvora {

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();  // removes the temporary file unless it was put in place
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates an empty temporary file in the folder of targetPath (of the file a symbolic link
  // at targetPath leads to). False when the folder takes no new file.
  [[nodiscard]] bool Create(const std::string& targetPath);
  [[nodiscard]] const std::string& Path() const { return m_path; }

  // Renames the temporary file over the target; a file it replaces keeps its permission bits,
  // a new one gets the usual ones (0666 less the umask). False when the rename failed.
  [[nodiscard]] bool Commit();

  // Removes the temporary file now.
  void Discard();

 private:
  std::string m_path;
  std::string m_target;
};

}  // namespace kelvora
