#pragma once

#include <QCryptographicHash>
#include <QtGlobal>

// SHA-1 over bytes fed in pieces. The first digest() finishes the hash; later
// calls return the same 20 bytes and further updates are ignored.
class rpSha1
{
public:
    rpSha1();
    ~rpSha1();

    void update(const void* data, uint length);
    const uchar* digest();

private:
    QCryptographicHash m_hash;
    uchar m_digest[20] = {};
    bool m_finished = false;

    Q_DISABLE_COPY(rpSha1)
};

// SHA-1 of the data into the 20 bytes at digest (which may overlap the data);
// with null data nothing is written.
void sha1(const void* data, uint length, uchar* digest);
