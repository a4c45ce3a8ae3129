#pragma once

#include <boost/function.hpp>

#include <string>

namespace Ravik {

// Asked before an existing output file is replaced: true allows it.
using OverwriteQuery = boost::function<bool(const std::string&)>;

} // namespace Ravik
