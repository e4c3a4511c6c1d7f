/*
 * ServerCall gives a handler its request's inputs by parameter name and collects the outputs and
 * result into slots indexed by ordinal. It also lets the handler call back into the client through
 * a FrameChannel. Dispatcher maps method ids to handlers. It settles sessions from credentials,
 * through the authenticator when one is set, and otherwise with a session that holds only the
 * trimmed machine id.
 */
#include "net/rpc_server_internal.h"

#include "json_writer.h"

#include <stdexcept>

namespace tarvik::server {

// ---- ServerCall ------------------------------------------------------------------------------------------

ServerCall::ServerCall(ExecuteRequest request, FrameChannel *channel, const Session *session, QString presentedPassword)
    : request_(std::move(request))
    , values_(static_cast<std::size_t>(request_.method->ordinalCount()))
    , channel_(channel)
    , session_(session)
    , presentedPassword_(std::move(presentedPassword))
{
}

const Session &ServerCall::session() const
{
    // Calls without a session all see one default Session.
    static const Session anonymous;
    return session_ ? *session_ : anonymous;
}

int ServerCall::ordinal(std::string_view param) const
{
    const auto &params = request_.method->params;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].name == param)
            return static_cast<int>(i);
    // A name missing from the method's parameters is thrown as logic_error, which runRequest
    // reports to the client as an Exception.
    throw std::logic_error("no parameter " + std::string(param) + " in " + std::string(request_.method->name));
}

const Value &ServerCall::input(std::string_view param) const
{
    return request_.params[static_cast<std::size_t>(ordinal(param))];
}

// std::get throws bad_variant_access when the value holds another type, and the caller sees that
// as an Exception.
QString ServerCall::string(std::string_view p) const { return std::get<QString>(input(p)); }
std::int32_t ServerCall::integer(std::string_view p) const { return std::get<std::int32_t>(input(p)); }
std::int64_t ServerCall::int64(std::string_view p) const { return std::get<std::int64_t>(input(p)); }
double ServerCall::number(std::string_view p) const { return std::get<double>(input(p)); }
bool ServerCall::boolean(std::string_view p) const { return std::get<bool>(input(p)); }

const TransferObject *ServerCall::object(std::string_view p) const
{
    const Value &v = input(p);
    if (auto o = std::get_if<std::unique_ptr<TransferObject>>(&v))
        return o->get();
    // Also null when the parameter holds a value that is not an object.
    return nullptr;
}

void ServerCall::setOut(std::string_view param, Value value)
{
    values_[static_cast<std::size_t>(ordinal(param))] = std::move(value);
}

void ServerCall::setResult(Value value)
{
    // The result has its own ordinal slot among the values encodeResult reads.
    values_[static_cast<std::size_t>(request_.method->resultOrdinal())] = std::move(value);
}

std::string ServerCall::callBack(std::string_view param, std::string_view argumentJson)
{
    const auto *cb = std::get_if<CallbackValue>(&input(param));
    // Without a callback value or a channel the call yields JSON null, so handlers need not test
    // for either.
    if (!cb || !channel_)
        return "null";
    JsonWriter w;
    w.beginObject();
    w.key("op"); w.value("callback");
    w.key("id"); w.value(request_.id);
    w.key("callback"); w.value(cb->id);
    w.key("arg"); w.raw(argumentJson);
    w.endObject();
    // Blocks this worker until the client answers, or until the port throws ConnectionError.
    return channel_->ask(w.data());
}

// ---- Dispatcher ------------------------------------------------------------------------------------------

void Dispatcher::add(MethodId method, Handler handler)
{
    handlers_[static_cast<std::size_t>(method)] = std::move(handler);
}

const Handler *Dispatcher::find(MethodId method) const
{
    const Handler &h = handlers_[static_cast<std::size_t>(method)];
    // An empty handler slot counts as not served, so execute answers ENotImplemented.
    return h ? &h : nullptr;
}

Session Dispatcher::authenticate(const Credentials &credentials) const
{
    if (authenticator_)
        return authenticator_(credentials);
    // Without an authenticator, any credentials are accepted and only the machine id is kept.
    Session s;
    s.machineId = credentials.machine.trimmed();
    return s;
}

} // namespace tarvik::server
