// Routes of the workbench: page files from the binary, the JSON API, errors as JSON.
#include "Server.h"

#include <httplib.h>

#include <cstring>
#include <string>
#include <nlohmann/json.hpp>

#include "Assets.h"
#include "Workbench.h"

namespace workbench {

namespace {

const char* mediaType(const char* p_szPath) {
    const char* dot = strrchr(p_szPath, '.');
    if (dot == nullptr) return "application/octet-stream";
    if (strcmp(dot, ".html") == 0) return "text/html; charset=utf-8";
    if (strcmp(dot, ".js") == 0) return "text/javascript; charset=utf-8";
    if (strcmp(dot, ".css") == 0) return "text/css; charset=utf-8";
    if (strcmp(dot, ".svg") == 0) return "image/svg+xml";
    return "application/octet-stream";
}

void send(httplib::Response& p_objResponse, const Reply& p_stReply) {
    p_objResponse.status = p_stReply.status;
    p_objResponse.set_header("Cache-Control", "no-store");
    p_objResponse.set_content(p_stReply.body, p_stReply.type.c_str());
}

std::string errorBody(const std::string& p_strMessage) {
    return nlohmann::json{{"error", p_strMessage}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

using Get = Reply (Workbench::*)();
using Post = Reply (Workbench::*)(const std::string&);

}  // namespace

void setUpServer(httplib::Server& p_objServer, Workbench& p_objWorkbench) {
    p_objServer.set_payload_max_length(kMaxBodyBytes);
    p_objServer.set_read_timeout(5, 0);
    p_objServer.set_write_timeout(5, 0);
    p_objServer.set_keep_alive_max_count(100);
    // Answers go out at once: with Nagle's algorithm a small answer written in
    // parts waits for the peer's delayed acknowledgement (tens of milliseconds).
    p_objServer.set_tcp_nodelay(true);

    for (size_t i = 0; i < kAssetCount; ++i) {
        const Asset& asset = kAssets[i];
        auto serve = [&asset](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(reinterpret_cast<const char*>(asset.bytes), asset.size, mediaType(asset.path));
        };
        p_objServer.Get(asset.path, serve);
        if (strcmp(asset.path, "/index.html") == 0) p_objServer.Get("/", serve);
    }

    const std::pair<const char*, Get> gets[] = {
        {"/api/catalogue", &Workbench::catalogue}, {"/api/values", &Workbench::values},
        {"/api/scheme", &Workbench::scheme},       {"/api/simulation", &Workbench::simulation},
        {"/api/picture", &Workbench::picture},
    };
    for (const auto& g : gets) {
        Get get = g.second;
        p_objServer.Get(g.first, [&p_objWorkbench, get](const httplib::Request&, httplib::Response& res) {
            send(res, (p_objWorkbench.*get)());
        });
    }
    p_objServer.Get("/api/feed", [&p_objWorkbench](const httplib::Request& req, httplib::Response& res) {
        send(res, p_objWorkbench.feed(req.has_param("since") ? req.get_param_value("since") : ""));
    });

    const std::pair<const char*, Post> posts[] = {
        {"/api/live", &Workbench::live},
        {"/api/save", &Workbench::save},
        {"/api/discard", &Workbench::discard},
        {"/api/scheme", &Workbench::setScheme},
        {"/api/schedule", &Workbench::setSchedule},
        {"/api/simulation", &Workbench::setSimulation},
        {"/api/reset", &Workbench::reset},
    };
    for (const auto& p : posts) {
        Post post = p.second;
        p_objServer.Post(p.first, [&p_objWorkbench, post](const httplib::Request& req, httplib::Response& res) {
            send(res, (p_objWorkbench.*post)(req.body));
        });
    }

    // Every other answer of the server (no such path, a body too large, a
    // malformed request) carries a JSON message too.
    p_objServer.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;  // an answer of the API, with its own message
        std::string message;
        switch (res.status) {
            case 404:
                message = "no such resource: " + req.method + " " + req.path;
                break;
            case 413:
                message = "request body too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)";
                break;
            case 414:
                message = "request line too long";
                break;
            default:
                message = "bad request (HTTP " + std::to_string(res.status) + ")";
                break;
        }
        res.set_content(errorBody(message), "application/json");
    });
    p_objServer.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(errorBody("internal error"), "application/json");
    });
}

}  // namespace workbench
