#pragma once
// The back-end behind an MDatabase handle.
#include <string>
#include <vector>

class MDBData;

class DbBase {
public:
    virtual ~DbBase() = default;
    virtual bool open() = 0;
    // Runs every statement of sql, binds going to their parameters in order; rows go to result
    // when it is not null.
    virtual bool exec(const std::string& sql, const std::vector<std::string>& binds, MDBData* result) = 0;
    virtual bool close() = 0;

    std::string connection[4];
    std::string charset = "utf8";
    std::string error;
};
