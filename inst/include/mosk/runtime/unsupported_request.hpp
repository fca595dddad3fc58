// The error of a request whose options do not go together: a choice the
// library does not offer for that input, method or coefficient field (cycles
// over Z/p where only Z/2 is reduced for them, say). It is a kind of
// invalid_argument, apart from the data a computation cannot take, so that
// a host can tell its callers that another choice would work.
#ifndef MOSK_RUNTIME_UNSUPPORTED_REQUEST_HPP
#define MOSK_RUNTIME_UNSUPPORTED_REQUEST_HPP

#include <stdexcept>
#include <string>

namespace mosk {

class unsupported_request : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace mosk

#endif
