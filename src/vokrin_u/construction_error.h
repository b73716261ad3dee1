#pragma once

// An error that ends the panel's construction where it happens (a picture that cannot be read, a
// bitmap resource that is missing). The main form reports it and keeps running with what was
// built.

#include <stdexcept>
#include <string>

namespace vokrin_u {

class ConstructionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vokrin_u
