#pragma once
// A statement the database refused, or a connection that failed, with the database's text.
#include "qyappserver_export.h"
#include <stdexcept>
#include <string>

class QYAPPSERVER_EXPORT DbError : public std::runtime_error
{
public:
    // What kind of refusal the database reported, where a caller answers it with its own text.
    enum class Kind { Other, UniqueViolation, Conflict };
    explicit DbError(const std::string &text, Kind kind = Kind::Other) : std::runtime_error(text), m_kind(kind) {}
    Kind kind() const { return m_kind; }
private:
    Kind m_kind;
};
