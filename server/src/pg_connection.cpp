#include "pg_connection.h"

#include <cstdlib>

namespace kqs {

bool isDatabaseUrl(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string pgText(std::int64_t value) { return std::to_string(value); }

std::int64_t PgResult::integer(int row, int col) const {
  return std::strtoll(PQgetvalue(result_.get(), row, col), nullptr, 10);
}

std::int64_t PgResult::affected() const {
  const char* n = PQcmdTuples(result_.get());
  return n == nullptr || *n == '\0' ? 0 : std::strtoll(n, nullptr, 10);
}

namespace {

// firstLine keeps a libpq message to its first line (they end with a newline).
std::string firstLine(const char* message) {
  std::string text = message == nullptr ? "" : message;
  auto end = text.find('\n');
  if (end != std::string::npos) text.erase(end);
  return text.empty() ? "no answer" : text;
}

}  // namespace

PgConnection::PgConnection(std::string url) : url_(std::move(url)) {
  conn_ = PQconnectdb(url_.c_str());
  if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
    std::string why = conn_ ? firstLine(PQerrorMessage(conn_)) : "out of memory";
    PQfinish(conn_);
    conn_ = nullptr;
    throw IndexError("cannot connect to the database " + where() + ": " + why);
  }
  // Notices (e.g. "relation already exists, skipping") are not for the log.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() { PQfinish(conn_); }

std::string PgConnection::where() const {
  // postgresql://user:password@host/db: the password is left out.
  std::string shown = url_;
  auto scheme = shown.find("://");
  auto at = shown.find('@');
  if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
    auto colon = shown.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) shown.replace(colon, at - colon, ":***");
  }
  return shown;
}

bool PgConnection::inTransaction() const {
  auto status = PQtransactionStatus(conn_);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool PgConnection::resetIfBroken() {
  if (PQstatus(conn_) == CONNECTION_OK) return true;
  PQreset(conn_);
  return PQstatus(conn_) == CONNECTION_OK;
}

PgResult PgConnection::run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
  // A connection that broke between transactions comes back once; one that
  // broke inside a transaction must fail it: its changes are gone.
  if (PQstatus(conn_) != CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_INTRANS) resetIfBroken();
  std::vector<const char*> values;
  values.reserve(params.size());
  for (auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* raw = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
  check(raw);
  return PgResult(raw);
}

void PgConnection::exec(const std::string& sql) {
  if (PQstatus(conn_) != CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_INTRANS) resetIfBroken();
  PQclear(check(PQexec(conn_, sql.c_str())));
}

void PgConnection::rollbackQuietly() noexcept {
  if (!inTransaction()) return;
  try {
    exec("ROLLBACK");
  } catch (...) {
    // the connection is gone: so is the transaction
  }
}

PGresult* PgConnection::check(PGresult* raw) {
  auto status = raw == nullptr ? PGRES_FATAL_ERROR : PQresultStatus(raw);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return raw;
  std::string why = firstLine(raw != nullptr && *PQresultErrorMessage(raw) != '\0' ? PQresultErrorMessage(raw)
                                                                                 : PQerrorMessage(conn_));
  PQclear(raw);
  throw IndexError("database " + where() + ": " + why);
}

}  // namespace kqs
