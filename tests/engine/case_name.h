// Names a table test's case after its `what`, so a failure says which case in words.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace kelvora::test {

struct NameByWhat {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& param) const {
    std::string name = param.param.what;
    std::replace_if(
        name.begin(), name.end(),
        [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
    return name;
  }
};

}  // namespace kelvora::test
