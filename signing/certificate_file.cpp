// The A1 certificate: its file read safely, its PKCS#12 opened and checked, what it says of its
// holder.
#include "certificate_file.h"

#include "xml_chars.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/bio.h>

#include <xmlsec/base64.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace efin::signing::detail {
namespace {

using core::xmlchars::C;

}  // namespace

std::string Date(const ASN1_TIME* t) {
  std::tm tm{};
  // ASN1_TIME_to_tm reads a null time as the current time, so null is turned away before the call;
  // a missing date would otherwise print as today.
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "?";
  char buf[40];
  // tm_mon counts from 0 and tm_year from 1900: tm_mday 5, tm_mon 2 and tm_year 125 print
  // 05/03/2025.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return buf;
}

std::time_t Seconds(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  // The fields are in UTC, so timegm is used; mktime would shift them by the machine's time zone
  // and move the bounds VerifyAt compares with std::time.
  return timegm(&tm);
}

// The CNPJ of an e-CNPJ certificate: ICP-Brasil puts it in the subject's alternative names
// (other name 2.16.76.1.3.3), and most issuers also after a colon at the end of the common name.
// "" when the certificate names none.
std::string HolderCnpj(X509* cert, const std::string& commonName) {
  // Judges by shape alone: exactly 14 characters, each a digit or a capital letter. 12345678000195
  // passes; 12.345.678/0001-95 has 18 characters and gives "".
  auto cnpjOf = [](std::string_view text) -> std::string {
    if (text.size() != 14) return "";
    for (char ch : text)
      if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z'))) return "";
    return std::string(text);
  };
  std::string found;
  // The decoded names are a fresh structure owned here, or null when the extension is absent or
  // unreadable; hence the null test in the loop and the free after it.
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names) && found.empty(); ++i) {
    const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
    // `d` is a union, so the type must be tested before otherName is read.
    if (gn->type != GEN_OTHERNAME || gn->d.otherName == nullptr) continue;
    char oid[64] = {};
    // The last argument, 1, asks for the dotted numbers even where OpenSSL has a name for the
    // identifier; the comparison below depends on that form.
    OBJ_obj2txt(oid, sizeof oid, gn->d.otherName->type_id, 1);
    const ASN1_TYPE* value = gn->d.otherName->value;
    if (std::strcmp(oid, "2.16.76.1.3.3") != 0 || value == nullptr) continue;
    // The value is a union too: only these string types are read as an ASN1_STRING. Another type
    // leaves `found` empty and the search goes on to the next name.
    if (value->type == V_ASN1_OCTET_STRING || value->type == V_ASN1_UTF8STRING ||
        value->type == V_ASN1_PRINTABLESTRING || value->type == V_ASN1_IA5STRING) {
      const ASN1_STRING* text = value->value.asn1_string;
      // The text is taken with its own length, as an ASN.1 string need not end in a zero byte.
      found = cnpjOf(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                                      static_cast<std::size_t>(ASN1_STRING_length(text))));
    }
  }
  GENERAL_NAMES_free(names);
  // The common name is consulted only when the alternative names gave nothing. The last colon
  // counts: "EMPRESA: SUL:12345678000195" gives 12345678000195.
  if (found.empty())
    if (const std::size_t colon = commonName.rfind(':'); colon != std::string::npos)
      found = cnpjOf(std::string_view(commonName).substr(colon + 1));
  return found;
}

// Borrows `cert`, which the caller still frees, and copies what it reads. A serial or digest that
// cannot be computed does not stop the description; its field is simply not filled.
Certificate Describe(X509* cert) {
  Certificate c;
  X509_NAME* name = X509_get_subject_name(cert);
  // Starting from -1 finds the first common name; a negative index means there is none.
  const int cn = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  unsigned char* utf8 = nullptr;
  // A negative `n` stands both for no common name and for a failed conversion, and either one
  // leads to the whole subject below. The UTF-8 buffer is allocated by OpenSSL and freed further
  // down.
  const int n = cn >= 0 ? ASN1_STRING_to_UTF8(
                              &utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, cn)))
                        : -1;
  if (n >= 0) {
    c.subject.assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n));
  } else {
    // The whole subject, one line, with its non-ASCII bytes escaped by OpenSSL.
    char* line = X509_NAME_oneline(name, nullptr, 0);
    c.subject = line != nullptr ? line : "";
    OPENSSL_free(line);
  }
  OPENSSL_free(utf8);
  // Only a real common name is passed on: in the one-line subject, what follows the last colon
  // could belong to another field.
  c.cnpj = HolderCnpj(cert, n >= 0 ? c.subject : "");
  c.notBefore = Date(X509_get0_notBefore(cert));
  c.notAfter = Date(X509_get0_notAfter(cert));
  // A serial may be wider than the built-in integers, so it goes through a BIGNUM to hexadecimal.
  // The number and its text are separate allocations, each freed here.
  if (BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
    if (char* hex = BN_bn2hex(serial)) {
      c.serial = hex;
      OPENSSL_free(hex);
    }
    BN_free(serial);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) == 1) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned int k = 0; k < length; ++k) {
      // Colons go between bytes, not after the last: the 32 bytes of SHA-256 make 64 digits and 31
      // colons, 95 characters.
      if (k > 0) c.fingerprint += ':';
      c.fingerprint += kHex[digest[k] >> 4];
      c.fingerprint += kHex[digest[k] & 15];
    }
  }
  // The comparison is negative for a past time, positive for a future one and 0 for an unreadable
  // one, so a bad date gives false. The answer holds for this moment only; VerifyAt recomputes it
  // because Decode keeps descriptions.
  c.validNow = X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 &&
               X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
  return c;
}

// A certificate file is a plain file of a few kilobytes: a folder, a pipe or a device is refused
// before anything is read (a pipe would block, a device never end), and so is anything larger.
constexpr std::size_t kLargestCertificateFile = std::size_t{4} << 20;

std::string ReadAll(const std::string& path) {
  // The kind of file is known only after opening, so the opening itself must not wait: with
  // O_NONBLOCK a pipe without a writer opens at once. O_NOCTTY keeps a terminal from becoming the
  // process's controlling one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw SigningError("o arquivo do certificado não pode ser lido");
  // Closes the descriptor on the normal return and on every throw below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  // The open descriptor is examined, not the path, so the file judged is the file read even if the
  // path is replaced meanwhile.
  if (fstat(fd, &st) != 0) throw SigningError("o arquivo do certificado não pode ser lido");
  if (S_ISDIR(st.st_mode)) throw SigningError("o certificado indicado é uma pasta, não um arquivo");
  if (!S_ISREG(st.st_mode))
    throw SigningError("o certificado indicado não é um arquivo comum (um pipe ou um dispositivo?)");
  if (static_cast<std::size_t>(st.st_size) > kLargestCertificateFile)
    throw SigningError("o arquivo do certificado tem mais de 4 MB; não é um certificado A1");
  std::string data;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is no failure and is repeated; this test must come before the
    // general one.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SigningError("o arquivo do certificado não pode ser lido");
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    // Counted again because the file may grow after fstat. Exactly 4194304 bytes pass and one more
    // is refused; the gathered bytes may include a private key, so they are cleared before the
    // throw.
    if (data.size() > kLargestCertificateFile) {
      OPENSSL_cleanse(data.data(), data.size());
      throw SigningError("o arquivo do certificado tem mais de 4 MB; não é um certificado A1");
    }
  }
  return data;
}


// Whether `password` opens any encrypted part of `p12` (so a MAC that does not match means a
// damaged file, not a wrong password).
bool PasswordOpensContent(PKCS12* p12, const char* password) {
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  if (safes == nullptr) return false;
  bool opened = false;
  for (int i = 0; i < sk_PKCS7_num(safes) && !opened; ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    const int nid = OBJ_obj2nid(p7->type);
    // An encrypted part yields its bags only if decryption works, so getting them is the proof.
    if (nid == NID_pkcs7_encrypted) {
      bags = PKCS12_unpack_p7encdata(p7, password, -1);
      opened = bags != nullptr;
    } else if (nid == NID_pkcs7_data) {
      // An unencrypted part opens with no password and proves nothing by itself; only decrypting a
      // shrouded key bag inside it does.
      bags = PKCS12_unpack_p7data(p7);
      for (int b = 0; bags != nullptr && b < sk_PKCS12_SAFEBAG_num(bags) && !opened; ++b) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, b);
        if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
        PKCS8_PRIV_KEY_INFO* info = PKCS8_decrypt(PKCS12_SAFEBAG_get0_pkcs8(bag), password, -1);
        opened = info != nullptr;
        PKCS8_PRIV_KEY_INFO_free(info);
      }
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  // Failed attempts are expected here, and their entries must not stay in the thread's OpenSSL
  // error queue for a later reader.
  ERR_clear_error();
  return opened;
}

// Empties the error queue as it reads, so it answers once, for the failures gathered since the
// queue was last emptied. Call it right after the failing operation and before any
// ERR_clear_error.
bool Unsupported() {
  bool unsupported = false;
  while (const unsigned long e = ERR_get_error())
    if (ERR_GET_REASON(e) == ERR_R_UNSUPPORTED || ERR_GET_REASON(e) == EVP_R_UNSUPPORTED_ALGORITHM)
      unsupported = true;
  return unsupported;
}

// Opens the PKCS#12 data with OpenSSL to give each refusal its own reason.
void Check(const std::string& data, const std::string& password, Pkcs12Parts& parts) {
  // d2i_PKCS12 advances the pointer it is given, hence a separate one.
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(data.size()));
  if (p12 == nullptr) throw SigningError("o arquivo não é um certificado PKCS#12 (.pfx/.p12)");
  const std::unique_ptr<PKCS12, decltype(&PKCS12_free)> owned(p12, PKCS12_free);
  // A file without a MAC (exported with -nomac) has nothing to check the password against
  // before its parts are opened; OpenSSL's reader wants one, so it is given one made here.
  if (PKCS12_mac_present(p12) != 1) {
    // The MAC is added to the structure in memory, not to the file. Being made from the password
    // given, it tells nothing about it; a wrong password shows when PKCS12_parse opens the
    // encrypted parts.
    if (PKCS12_set_mac(p12, password.c_str(), -1, nullptr, 0, 1, nullptr) != 1)
      throw SigningError("o certificado não pôde ser aberto");
  } else {
    // PKCS#12 files encode an empty password in two ways, as an empty string or as no password at
    // all, so both are tried when it is empty.
    const bool passwordOk = PKCS12_verify_mac(p12, password.c_str(), -1) == 1 ||
                            (password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1);
    if (!passwordOk) {
      // Asked first: with an unavailable algorithm the password was never really tested, and
      // blaming it would mislead. PasswordOpensContent also clears the queue this answer comes
      // from.
      if (Unsupported())
        throw SigningError("o certificado usa um algoritmo de integridade que não está disponível");
      if (PasswordOpensContent(p12, password.c_str()))
        throw SigningError(
            "o arquivo do certificado está danificado (o código de integridade não confere, "
            "embora a senha abra o conteúdo)");
      throw SigningError("senha incorreta para o certificado");
    }
  }
  // What it returns belongs to `parts`, whose destructor frees it on any later throw.
  const int ok = PKCS12_parse(p12, password.c_str(), &parts.key, &parts.cert, &parts.chain);
  // Called on success as well, which leaves the queue empty for the steps that follow.
  const bool unsupported = Unsupported();
  if (ok != 1)
    throw SigningError(unsupported ? "o certificado está cifrado com um algoritmo que não está "
                                     "disponível nesta instalação do OpenSSL"
                                   : "o certificado não pôde ser aberto com essa senha");
  if (parts.key == nullptr) throw SigningError("o arquivo não contém a chave privada");
  // The signer's certificate is the one holding the private key's public half, wherever the file
  // lists it among its chain or unrelated certificates.
  if (parts.cert != nullptr && X509_check_private_key(parts.cert, parts.key) != 1) {
    // The unrelated certificate moves into the chain, created if absent, and the pointer is
    // cleared next, as two owners would free it twice.
    sk_X509_push(parts.chain != nullptr ? parts.chain : (parts.chain = sk_X509_new_null()), parts.cert);
    parts.cert = nullptr;
  }
  // Stops at the first match. sk_X509_delete takes the certificate off the stack without freeing
  // it, so ownership passes to parts.cert.
  for (int i = 0; parts.cert == nullptr && parts.chain != nullptr && i < sk_X509_num(parts.chain); ++i)
    if (X509_check_private_key(sk_X509_value(parts.chain, i), parts.key) == 1)
      parts.cert = sk_X509_delete(parts.chain, i);
  ERR_clear_error();
  if (parts.cert == nullptr)
    throw SigningError("nenhum certificado do arquivo corresponde à chave privada");
  // The type comes before the size, because the minimum is a number of RSA bits and means nothing
  // for another kind of key.
  if (EVP_PKEY_base_id(parts.key) != EVP_PKEY_RSA)
    throw SigningError("a chave do certificado não é RSA");
  if (const int bits = EVP_PKEY_get_bits(parts.key); bits < kMinimumRsaBits)
    throw SigningError("a chave do certificado tem " + std::to_string(bits) +
                       " bits; o mínimo aceito é " + std::to_string(kMinimumRsaBits));
  // An unreadable date compares as 0 and is refused here, as it is in the expiry test below.
  if (X509_cmp_current_time(X509_get0_notBefore(parts.cert)) >= 0)
    throw SigningError("o certificado ainda não é válido (válido a partir de " +
                       Date(X509_get0_notBefore(parts.cert)) + ")");
  if (X509_cmp_current_time(X509_get0_notAfter(parts.cert)) <= 0)
    throw SigningError("o certificado expirou em " + Date(X509_get0_notAfter(parts.cert)));
}

// The certificate's DER in base64, as X509Certificate holds it.
std::string Base64Der(X509* cert) {
  unsigned char* der = nullptr;
  // With a null pointer given, i2d_X509 allocates the buffer itself; it is freed as soon as the
  // base64 is made, before that result is checked.
  const int n = i2d_X509(cert, &der);
  if (n <= 0) throw SigningError("o certificado não pôde ser codificado");
  // Line length 0 means no line breaks: the certificate becomes one unbroken text.
  xmlChar* b64 = xmlSecBase64Encode(der, static_cast<xmlSecSize>(n), 0);
  OPENSSL_free(der);
  if (b64 == nullptr) throw SigningError("o certificado não pôde ser codificado");
  std::string out = C(b64);
  xmlFree(b64);
  return out;
}

}  // namespace efin::signing::detail

namespace efin::signing {

// PEM is tried first, then DER. Validity is not demanded: an expired certificate is still
// described, with validNow false.
Certificate ReadCertificateFile(const std::string& path) {
  const std::string data = detail::ReadAll(path);
  X509* cert = nullptr;
  // The BIO reads `data` in place, so the string must outlive it; the cast to int fits because
  // ReadAll stops at 4 MB.
  if (BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()))) {
    cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
  }
  if (cert == nullptr) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    cert = d2i_X509(nullptr, &p, static_cast<long>(data.size()));
  }
  // A DER file leaves the failed PEM attempt in the error queue, so it is emptied even on success.
  ERR_clear_error();
  if (cert == nullptr)
    throw SigningError("'" + path + "' não é um certificado (PEM ou DER)");
  Certificate described = detail::Describe(cert);
  X509_free(cert);
  return described;
}

}  // namespace efin::signing
