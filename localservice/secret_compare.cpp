#include "localservice/secret_compare.h"

namespace localservice {

bool sameSecret(const QByteArray& given, const QByteArray& expected)
{
    // The length is no secret (codes and tokens have a fixed one); the bytes are.
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

}  // namespace localservice
