// What a replaced file carries over to the new file that takes its place,
// beyond its owner and mode, so that replacing it changes no one's access:
// its access ACL (system.posix_acl_access) and its user.* and security.*
// extended attributes. Not carried: security.ima and security.evm, which the
// system derives from the contents, trusted.* ones, which only a privileged
// user can see, and any other. On a system without Linux's calls for
// extended attributes nothing is read and nothing is carried.
#pragma once

#include "program/result.hpp"

#include <string>
#include <vector>

namespace optswap {

class CarriedAttributes {
public:
    // Reads those of the file name in directory, which is to be replaced.
    // Failed where one of them cannot be read.
    Result read(int directory, const char* name);

    // Gives them to the new file fd, the ACL last, as it sets the
    // permission bits, and takes away an ACL the file took from its
    // directory's default one where the replaced file has none. Failed
    // where one cannot be set.
    Result give_to(int fd) const;

    // Sets again on fd those that a write, a change of owner or a change of
    // mode since give_to took away or changed.
    Result restore_on(int fd) const;

    struct Attribute {
        std::string name;
        std::string value;
    };

private:
    std::vector<Attribute> attributes_;  // the ACL, if any, last
};

}  // namespace optswap
