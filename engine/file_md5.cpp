#include "file_md5.h"

#include "failure.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{

// The digest is fed blocks of this size, whatever size the file is read in.
constexpr qint64 md5_block_size = 4096;
// Fewer system calls than one read per block; the bytes the digest sees are the same.
constexpr qint64 md5_read_size = 1024 * 1024;

struct DigestFreer {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestFreer>;

[[noreturn]] void fail_on_digest()
{
    fail(std::string("OpenSSL MD5 digest failed"));
}

DigestContext started_md5()
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        fail_on_digest();
    return context;
}

// One piece as read from the file, handed on in digest-sized blocks; the last may be short.
void add_in_blocks(EVP_MD_CTX *context, const char *data, qint64 size)
{
    for (qint64 offset = 0; offset < size; offset += md5_block_size) {
        const qint64 length = std::min(md5_block_size, size - offset);
        if (EVP_DigestUpdate(context, data + offset, size_t(length)) != 1)
            fail_on_digest();
    }
}

QString lowercase_hex(const unsigned char *digest, unsigned int length)
{
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace

QString md5_of_file(const QString &file_path)
{
    const DigestContext context = started_md5();
    QFile file(file_path);
    // Unbuffered: each piece goes from the kernel straight into the buffer below.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail_on_file(file);
    QByteArray piece(md5_read_size, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), md5_read_size);
        if (read < 0)
            fail_on_file(file);
        if (read == 0)
            break;
        add_in_blocks(context.get(), piece.constData(), read);
    }
    file.close();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        fail_on_digest();
    return lowercase_hex(digest, length);
}
