#pragma once

#include <stdexcept>
#include <string>

// A search check that could not come to a verdict: the result page said something the check cannot read (a vehicle
// count without digits). Nothing is captured and the query keeps its search address.
class ProbeError : public std::runtime_error
{
public:
    explicit ProbeError(const std::string& reason) : std::runtime_error(reason) {}
};
