#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

// A byte string to encipher or decipher and what came of it. One container
// serves one operation: setInput, encrypt or decrypt, read output.
//
// Errors (a damaged or truncated envelope, a null input with a length) are
// thrown as `const char*` pointing at the text of cipherErrorText(); the
// container is then left exactly as it was before the call.
class rpCipherContainer
{
public:
    rpCipherContainer();
    virtual ~rpCipherContainer();

    virtual bool encrypt(const void* key, int keyLength) = 0;
    virtual bool decrypt(const void* key, int keyLength) = 0;
    virtual bool hasMagic() const = 0;
    virtual const char* magic(uint* length) const = 0;
    virtual bool isSymmetric() const = 0;

    // Borrows the data: the caller keeps it alive until the operation returns.
    void setInput(const void* data, uint length);

    // Null when the last operation gave no output (the caller then uses its own
    // input); an existing output may be empty.
    const QByteArray* output() const { return m_output.get(); }
    void clearOutput();

    // True after construction and setInput; a completed operation clears it.
    bool isReady() const { return m_ready; }

    bool allocateOutput(uint capacity);
    // index -1 appends; any other index overwrites bytes already written.
    bool writeOutput(const void* data, uint length, int index);
    // A fresh IV of n random bytes, kept until the next encryption.
    const char* makeIv(uint n);

protected:
    const char* m_input = nullptr;
    uint m_inputLength = 0;
    std::unique_ptr<QByteArray> m_output;
    std::unique_ptr<QByteArray> m_iv;
    int m_mode = 0;
    bool m_ready = true;

private:
    Q_DISABLE_COPY(rpCipherContainer)
};
