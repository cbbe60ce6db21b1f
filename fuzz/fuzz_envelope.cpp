// Deciphering a stored remedy list: any bytes, as a damaged repertory database
// could hold them, with keys of every length the cipher takes.
#include "remedyListText.h"
#include "rpAesCipher.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the key length (0 to 40 bytes) taken from the data.
    const uint keyLength = qMin<uint>(data[0] % 41, uint(size - 1));
    const uint8_t* key = data + 1;
    const uint8_t* input = key + keyLength;
    const uint inputLength = uint(size - 1 - keyLength);

    {
        rpAesCipher cipher;
        cipher.setInput(input, inputLength);
        try {
            cipher.decrypt(key, int(keyLength));
        } catch (const char*) {
        }
    }

    // The repertory window's way, with the key's first 16 bytes (zero-filled).
    quint8 key16[16] = {};
    memcpy(key16, key, qMin<uint>(keyLength, 16));
    const QByteArray stored(reinterpret_cast<const char*>(input), int(inputLength));
    decryptRemedyList(stored, key16);

    // What is enciphered deciphers to itself.
    const QString text = remedyListFromBytes(stored);
    const QByteArray envelope = encryptRemedyList(text, key16);
    if (envelope != remedyListBytes(text) && decryptRemedyList(envelope, key16) != text)
        abort();
    return 0;
}
