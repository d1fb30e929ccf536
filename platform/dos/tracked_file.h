// Files opened through the FileSystem, known as open until closed, so that
// deleting one fails as DOS did.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host/file.h"

namespace velkorin::dos {

// The host paths of the open files, once for each time one is open.
using OpenFiles = std::multiset<std::string>;

// A file, known in `open` while it is open.
class TrackedFile : public File {
 public:
  TrackedFile(std::unique_ptr<File> file, std::shared_ptr<OpenFiles> open)
      : file_(std::move(file)), open_(std::move(open)) {
    open_->insert(file_->host_path());
  }
  ~TrackedFile() override { Forget(); }

  std::size_t Read(char* data, std::size_t size) override {
    return file_->Read(data, size);
  }
  void Write(std::string_view data) override { file_->Write(data); }
  std::size_t ReadAt(std::uint64_t offset, char* data,
                     std::size_t size) override {
    return file_->ReadAt(offset, data, size);
  }
  void WriteAt(std::uint64_t offset, std::string_view data) override {
    file_->WriteAt(offset, data);
  }
  std::uint64_t CopyRangeFrom(File& source, std::uint64_t offset,
                              std::uint64_t length) override {
    return file_->CopyRangeFrom(source, offset, length);
  }
  HostFileInfo Info() override { return file_->Info(); }
  void SetModified(std::time_t when) override { file_->SetModified(when); }
  void SetOwnerAndMode(unsigned owner, unsigned group, unsigned mode) override {
    file_->SetOwnerAndMode(owner, group, mode);
  }
  std::uint64_t Size() override { return file_->Size(); }
  void Seek(std::uint64_t offset) override { file_->Seek(offset); }
  void Truncate(std::uint64_t size) override { file_->Truncate(size); }
  void Sync() override { file_->Sync(); }
  void DropCached(std::uint64_t offset, std::uint64_t length) override {
    file_->DropCached(offset, length);
  }
  void Close() override {
    Forget();
    file_->Close();
  }
  const std::string& host_path() const override { return file_->host_path(); }

 private:
  void Forget() {
    if (!open_) return;
    auto it = open_->find(file_->host_path());
    if (it != open_->end()) open_->erase(it);
    open_.reset();
  }

  std::unique_ptr<File> file_;
  std::shared_ptr<OpenFiles> open_;
};

}  // namespace velkorin::dos
