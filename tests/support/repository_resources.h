#pragma once
// The pictures folder of the repository, for tests that load the real pictures.
#include <QString>
#include <filesystem>

namespace rvq::test {

inline QString repositoryResources() {
  return QString::fromStdString(
      (std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "resources").lexically_normal().string());
}

}  // namespace rvq::test
