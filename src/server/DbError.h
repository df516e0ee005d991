#pragma once
// A statement the database refused, or a connection that failed, with the database's text.
#include "qyappserver_export.h"
#include <stdexcept>
#include <string>

class QYAPPSERVER_EXPORT DbError : public std::runtime_error
{
public:
    // What kind of refusal the database reported, where a caller answers it with its own text.
    // Unavailable: the connection to the database is lost or cannot be made (a server down or
    // restarting); nothing of the statement was done.
    enum class Kind { Other, UniqueViolation, Conflict, Unavailable };
    explicit DbError(const std::string &text, Kind kind = Kind::Other) : std::runtime_error(text), m_kind(kind) {}
    Kind kind() const { return m_kind; }
private:
    Kind m_kind;
};
