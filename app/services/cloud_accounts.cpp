// The account operations of the cloud service: e-mail sign-in, account creation that founds a
// shop or joins the one that invited the address, opening the member's shop after any sign-in,
// the password-reset mail, and a manager's invites, role changes and removals.

#include <stdexcept>

#include "app/services/cloud.h"
#include "app/services/translator.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kCouldNotOpen =
    QStringLiteral("Couldn't open your shop. Check your internet and try again.");

std::string utf8(const QString& s) { return s.toStdString(); }

QString text(const Json& data, const char* key) {
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                             : QString();
}

Json setWrite(const QString& path, Json data) {
  return Json{{"op", "set"}, {"path", utf8(path)}, {"data", std::move(data)}};
}

Json deleteWrite(const QString& path) { return Json{{"op", "delete"}, {"path", utf8(path)}}; }

Json memberData(const QString& address, const QString& name, const QString& role,
                const QString& shopId) {
  return Json{{"email", utf8(address)},
              {"name", utf8(name)},
              {"role", utf8(role)},
              {"shopId", utf8(shopId)}};
}

// Writes are built outside the coroutines: GCC 12 mishandles braced initialisers in them.
Json one(Json write) {
  Json writes = Json::array();
  writes.push_back(std::move(write));
  return writes;
}

Json inviteWrites(const QString& address, const QString& shop, const QString& role,
                  const QString& name, const QString& by) {
  return one(setWrite(
      QStringLiteral("invites/") + address,
      Json{{"shopId", utf8(shop)}, {"role", utf8(role)}, {"name", utf8(name)}, {"by", utf8(by)}}));
}

// An update: a removed member's document is not brought back.
Json roleWrites(const QString& uid, const QString& role) {
  return one(Json{{"op", "update"},
                  {"path", utf8(QStringLiteral("users/") + uid)},
                  {"data", Json{{"role", utf8(role)}}}});
}

Json joiningWrites(const QString& uid, const QString& address, const QString& name,
                   const QString& role, const QString& shopId) {
  Json writes =
      one(setWrite(QStringLiteral("users/") + uid, memberData(address, name, role, shopId)));
  writes.push_back(deleteWrite(QStringLiteral("invites/") + address));
  return writes;
}

// A founder's documents, written in one commit so that a shop never exists without its
// manager. `shopName` none: a founding after a sign-in, which keeps the shop's other fields.
Json foundingWrites(const QString& uid, const QString& address, const QString& name,
                    const std::optional<QString>& shopName) {
  Json shop{{"name", utf8(shopName.value_or(QString()))},
            {"owner", utf8(uid)},
            {"created", Json{{"$serverTimestamp", true}}}};
  Json shopWrite = setWrite(QStringLiteral("shops/") + uid, std::move(shop));
  if (!shopName) shopWrite["merge"] = true;
  Json writes = Json::array();
  writes.push_back(setWrite(QStringLiteral("users/") + uid,
                            memberData(address, name, QStringLiteral("manager"), uid)));
  writes.push_back(std::move(shopWrite));
  return writes;
}

}  // namespace

QString Cloud::_authMsg(const QString& code, const QString& message) {
  static const QList<std::pair<QString, QString>> table{
      {QStringLiteral("email-already-in-use"),
       QStringLiteral("That email already has an account. Sign in instead.")},
      {QStringLiteral("invalid-email"), QStringLiteral("That email address doesn't look right.")},
      {QStringLiteral("weak-password"),
       QStringLiteral("Use a password with at least 6 characters.")},
      {QStringLiteral("user-not-found"), QStringLiteral("Email or password is wrong.")},
      {QStringLiteral("wrong-password"), QStringLiteral("Email or password is wrong.")},
      {QStringLiteral("invalid-credential"), QStringLiteral("Email or password is wrong.")},
      {QStringLiteral("network-request-failed"), QStringLiteral("No internet connection.")},
      {QStringLiteral("account-exists-with-different-credential"),
       QStringLiteral("That email already has a Velmora account. Sign in with your email and "
                      "password.")},
      {QStringLiteral("popup-closed-by-user"), QStringLiteral("Google sign-in canceled.")},
      {QStringLiteral("cancelled-popup-request"), QStringLiteral("Google sign-in canceled.")},
      {QStringLiteral("popup-blocked"),
       QStringLiteral("Your browser blocked the Google window. Allow pop-ups for this site and "
                      "try again.")},
  };
  for (const auto& [c, text] : table)
    if (c == code) return text;
  return message.isEmpty() ? code : message;
}

QCoro::Task<Cloud::Message> Cloud::signIn(QString email, QString password) {
  CloudResult<CloudAccount> acc = co_await client_.signInWithEmail(email.trimmed(), password);
  if (!acc.ok()) co_return _authMsg(acc.code, acc.message);
  co_return co_await _openShop(acc.value, addressOf(email));
}

QCoro::Task<Cloud::Message> Cloud::createShop(QString email, QString password, QString name,
                                              QString shopName) {
  CloudResult<CloudAccount> acc = co_await client_.createUserWithEmail(email.trimmed(), password);
  if (!acc.ok()) co_return _authMsg(acc.code, acc.message);
  co_return co_await settle(acc.value, addressOf(email), name, shopName);
}

QCoro::Task<Cloud::Message> Cloud::_openShop(CloudAccount account, QString address, QString name) {
  const QString failed = co_await _loadProfile(account);
  if (!failed.isEmpty()) co_return failed;
  if (profile) co_return std::nullopt;
  co_return co_await settle(account, address, name, std::nullopt);
}

// The shared steps of account creation (`shopName` set) and of opening the shop after a
// sign-in: read the invite, join or found in one commit, load the profile.
QCoro::Task<Cloud::Message> Cloud::settle(CloudAccount account, QString address, QString name,
                                          std::optional<QString> shopName) {
  account_ = account;
  const QString uid = account.uid;
  if (!safeSegment(uid)) co_return QStringLiteral("The account id cannot name a document.");
  // Only an address that is one path segment can have an invite (invite() writes no other).
  std::optional<Json> invite;
  if (safeSegment(address)) {
    CloudResult<QList<CloudDoc>> read =
        co_await client_.getDocuments(QStringList(QStringLiteral("invites/") + address));
    if (!read.ok()) co_return read.message;
    if (!read.value.isEmpty() && read.value.first().exists) invite = read.value.first().data;
  }
  Json writes;
  if (!invite) {
    writes = foundingWrites(uid, address, name, shopName);
  } else {
    const QString shopId = text(*invite, "shopId");
    if (!safeSegment(shopId))
      co_return QStringLiteral("Your invite can't be read. Ask your manager to invite you again.");
    // Anyone can make a password account for any address: the invite goes only to the
    // address's owner, who has confirmed it.
    CloudResult<CloudAccount> fresh = co_await client_.reloadUser();
    if (!fresh.ok()) co_return _authMsg(fresh.code, fresh.message);
    if (!fresh.value.emailVerified || addressOf(fresh.value.email) != address) {
      CloudResult<bool> sent = co_await client_.sendEmailVerification();
      if (!sent.ok()) co_return _authMsg(sent.code, sent.message);
      co_return QStringLiteral(
          "Confirm your email first: we sent a link to %1. Open it, then "
          "sign in here to join your shop.")
          .arg(address);
    }
    // Account creation prefers the typed name, a sign-in the name on the invite.
    const QString invited = text(*invite, "name");
    const QString member =
        shopName ? (name.isEmpty() ? invited : name) : (invited.isEmpty() ? name : invited);
    QString role = text(*invite, "role");
    if (role.isEmpty()) role = QStringLiteral("tech");
    writes = joiningWrites(uid, address, member, role, shopId);
  }
  CloudResult<bool> done = co_await client_.commit(std::move(writes));
  if (!done.ok()) co_return done.message;
  const QString failed = co_await _loadProfile(account);
  if (!failed.isEmpty()) co_return failed;
  if (!profile) co_return kCouldNotOpen;
  co_return std::nullopt;
}

QCoro::Task<Cloud::Message> Cloud::resetPassword(QString email) {
  CloudResult<bool> sent = co_await client_.sendPasswordResetEmail(email.trimmed());
  if (!sent.ok()) co_return _authMsg(sent.code, sent.message);
  co_return std::nullopt;
}

QCoro::Task<Cloud::Message> Cloud::invite(QString email, QString name, QString role) {
  if (!profile || profile->role != QLatin1String("manager"))
    co_return QStringLiteral("Only a manager can invite people.");
  const QString address = addressOf(email);
  if (!address.contains(QLatin1Char('@'))) co_return QStringLiteral("Enter their email address.");
  // The address is the invite's document id: one that is not a single path segment would
  // name a document elsewhere.
  if (!safeSegment(address))
    co_return QStringLiteral("That email address can't be used for an invite.");
  Json writes = inviteWrites(address, _shop(), role, name.trimmed(), profile->name);
  CloudResult<bool> done = co_await client_.commit(std::move(writes));
  if (!done.ok()) co_return done.message;
  co_return std::nullopt;
}

QCoro::Task<> Cloud::cancelInvite(QString address) {
  if (!safeSegment(address)) co_return;
  Json writes = one(deleteWrite(QStringLiteral("invites/") + address));
  co_await client_.commit(std::move(writes));
}

QCoro::Task<> Cloud::setRole(CloudUser member, QString role) {
  if (!safeSegment(member.uid)) co_return;
  Json writes = roleWrites(member.uid, role);
  co_await client_.commit(std::move(writes));
}

QCoro::Task<> Cloud::remove(CloudUser member) {
  if (!safeSegment(member.uid)) co_return;
  Json writes = one(deleteWrite(QStringLiteral("users/") + member.uid));
  co_await client_.commit(std::move(writes));
}

void Cloud::provideTranslateAccount() {
  setTranslateAccountProvider([this]() -> std::optional<TranslateAccount> {
    if (!account_) return std::nullopt;
    TranslateAccount account;
    account.anonymous = account_->anonymous;
    account.idToken = [this] { return translateToken(); };
    return account;
  });
}

QCoro::Task<QString> Cloud::translateToken() {
  CloudResult<QString> token = co_await client_.idToken();
  if (!token.ok()) throw std::runtime_error(token.message.toStdString());
  co_return token.value;
}
