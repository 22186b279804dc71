/*
 * Supplies the store for mail passwords, chosen when the program is built. With
 * VELLOX_WITH_LIBSECRET, passwords are kept through libsecret under server and user name;
 * otherwise a class with the same interface finds and stores nothing. Callers see only
 * MailSecrets, and must take an empty result or false as an ordinary outcome.
 */
#include "mail/MailSecrets.h"

#ifdef VELLOX_WITH_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace vellox {

namespace {

#ifdef VELLOX_WITH_LIBSECRET

// Lookup and Store share this schema, so what one writes the other finds. Renaming the schema or
// an attribute would leave passwords already stored out of reach. The entry with the null name
// ends the attribute list.
const SecretSchema* MailLoginSchema() {
    static const SecretSchema schema = {"org.vellox.MailLogin",
                                        SECRET_SCHEMA_NONE,
                                        {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

class LibsecretMailSecrets final : public MailSecrets {
  public:
    std::optional<std::string> Lookup(const std::string& server,
                                      const std::string& userName) override {
        GError* error = nullptr;
        // Blocks the caller until the secret service has answered. The attribute pairs are
        // variadic and need the closing nullptr.
        gchar* found =
            secret_password_lookup_sync(MailLoginSchema(), nullptr, &error, "server",
                                        server.c_str(), "user", userName.c_str(), nullptr);
        if (error != nullptr) g_error_free(error);
        // A failed call and a missing entry look the same to the caller. A stored empty password
        // is different: it comes back as an empty string.
        if (found == nullptr) return std::nullopt;
        // Copied first, because libsecret owns the buffer and it must be released with its own
        // function.
        std::string password(found);
        secret_password_free(found);
        return password;
    }

    bool Store(const std::string& server, const std::string& userName,
               const std::string& password) override {
        GError* error = nullptr;
        const std::string label = "Vellox mail login " + userName + " at " + server;
        // Saving again for the same server and user updates the existing item. The label is only
        // for people to read; look-ups go by the attributes.
        gboolean stored = secret_password_store_sync(
            MailLoginSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
            &error, "server", server.c_str(), "user", userName.c_str(), nullptr);
        if (error != nullptr) g_error_free(error);
        return stored != FALSE;
    }
};

#else

class NoMailSecrets final : public MailSecrets {
  public:
    std::optional<std::string> Lookup(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    bool Store(const std::string&, const std::string&, const std::string&) override {
        return false;
    }
};

#endif

}  // namespace

std::unique_ptr<MailSecrets> MakeDesktopMailSecrets() {
#ifdef VELLOX_WITH_LIBSECRET
    return std::make_unique<LibsecretMailSecrets>();
#else
    return std::make_unique<NoMailSecrets>();
#endif
}

}  // namespace vellox
