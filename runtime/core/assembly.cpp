/*
 * Keeps the registry of installed layers and of every port table they bring, and applies layer
 * descriptions to it. asm_install first checks the whole list (duplicates, needs, an order by
 * needs, port ownership, table and handler limits) without changing any global. It then records
 * each layer in that order, registers its tables, runs its init, fills its ports and rebuilds the
 * command chain from all installed layers. asm_reset runs the layers' resets and puts every port
 * back, but keeps the table registry. Hooks go in only once blk_ready() is true; otherwise
 * asm_put_hooks puts them in later.
 */
#include "runtime/core/assembly.h"

#include <string>

#include "runtime/core/blocks.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"

namespace rt {
namespace {

// The layers installed, in the order they were put in.
const Layer* g_layers[kLayersMax];
int g_nlayers = 0;
// Every port table ever installed: a reset reaches them all, also after
// their layer has gone.
const PortTable* g_tables[kPortTablesMax];
std::string_view g_table_owner[kPortTablesMax];
// Never lowered, even by asm_reset, so g_table_owner keeps the name of the layer that first
// brought each table and port lookups still find tables whose layer is gone.
int g_ntables = 0;
std::string g_refusal;

template <class Fn>
void each_need(const Layer& l, Fn fn) {
    // Items are compared as written, so spaces around a comma stay part of a name; empty items, as
    // in "a,,b" or after a trailing comma, are skipped.
    std::string_view list = l.needs;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        if (!item.empty()) fn(item);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
}

int installed_index(std::string_view name) {
    for (int i = 0; i < g_nlayers; i++)
        if (g_layers[i]->name == name) return i;
    return -1;
}

IER refuse(IER st, std::string text) {
    g_refusal = std::move(text);
    return st;
}

const PortTable* table_of(int p) {
    for (int i = 0; i < g_ntables; i++)
        if (p >= g_tables[i]->first && p < g_tables[i]->first + g_tables[i]->count) return g_tables[i];
    return nullptr;
}

// Compares pointers, not ranges: a PortTable object listed again, by another layer or after
// asm_reset, is registered once.
bool table_known(const PortTable* t) {
    for (int i = 0; i < g_ntables; i++)
        if (g_tables[i] == t) return true;
    return false;
}

const ChainSinks* chain() {
    for (int i = 0; i < g_nlayers; i++)
        if (g_layers[i]->chain) return g_layers[i]->chain;
    return nullptr;
}

// The command chain and the program types are built again from the
// descriptions: the handlers of later layers first at each level, the
// runners of later layers over earlier ones.
void rebuild_chain() {
    const ChainSinks* c = chain();
    if (!c) return;
    c->clear_commands();
    // add_command puts each handler after those added before, so walking from the last installed
    // layer back makes a later layer's handlers come first.
    for (int i = g_nlayers - 1; i >= 0; i--)
        for (const CommandFill& f : g_layers[i]->commands) c->add_command(f.level, f.handler);
    c->clear_runners();
    for (int i = 0; i < g_nlayers; i++)
        for (const RunnerFill& f : g_layers[i]->runners) c->add_runner(f.type, f.runner);
}

// Checks one layer against what is (or will be) there before it.
IER check_layer(const Layer& l, const Layer* const* ahead, int nahead, bool has_chain) {
    // Tables of layers placed later in this install do not count, so a layer fills only ports kept
    // by itself, by installed layers or by layers ordered before it.
    auto owned = [&](int p) {
        for (int i = 0; i < g_ntables; i++)
            if (p >= g_tables[i]->first && p < g_tables[i]->first + g_tables[i]->count) return true;
        for (int k = 0; k < nahead; k++)
            for (const PortTable& t : ahead[k]->owns)
                if (p >= t.first && p < t.first + t.count) return true;
        for (const PortTable& t : l.owns)
            if (p >= t.first && p < t.first + t.count) return true;
        return false;
    };
    for (const PortFill& f : l.ports)
        if (!owned(f.port))
            return refuse(ier::INTERNALERROR,
                          "layer " + std::string(l.name) + " fills port " + std::to_string(f.port) + " that no layer keeps");
    // has_chain covers only installed layers and those placed earlier, so a layer with commands or
    // runners must follow the chain's owner through its needs or bring a chain itself.
    if ((!l.commands.empty() || !l.runners.empty()) && !has_chain && !l.chain)
        return refuse(ier::INTERNALERROR, "layer " + std::string(l.name) + " has commands but no command chain is there");
    return 0;
}

}  // namespace

IER asm_install(std::span<const Layer* const> list) {
    g_refusal.clear();
    // The order first, nothing changed until the whole list is known good.
    const Layer* order[kLayersMax];
    int n = 0;
    const Layer* waiting[kLayersMax];
    int nwaiting = 0;
    for (const Layer* l : list) {
        // Null entries, layers already installed and a second entry of the same name are passed
        // over without error.
        if (!l || installed_index(l->name) >= 0) continue;
        bool twice = false;
        for (int i = 0; i < nwaiting; i++) twice = twice || waiting[i]->name == l->name;
        if (twice) continue;
        // Checked before each addition, so the total can reach kLayersMax but not pass it: with 20
        // installed, four new layers fit and a fifth is refused.
        if (g_nlayers + nwaiting >= kLayersMax) return refuse(ier::DATAOUTBOUND, "too many layers");
        waiting[nwaiting++] = l;
    }
    for (int i = 0; i < nwaiting; i++) {
        IER st = 0;
        // A need counts as present if it is installed or anywhere in this list; st keeps only the
        // first missing one.
        each_need(*waiting[i], [&](std::string_view need) {
            if (st || installed_index(need) >= 0) return;
            for (int k = 0; k < nwaiting; k++)
                if (waiting[k]->name == need) return;
            st = refuse(ier::INTERNALERROR,
                        "layer " + std::string(waiting[i]->name) + " needs " + std::string(need) + ", which is not there");
        });
        if (st) return st;
    }
    bool has_chain = chain() != nullptr;
    int tables = g_ntables;
    while (nwaiting) {
        int pick = -1;
        // The first ready layer is taken; removal below keeps list order, so ties go to the
        // earlier entry.
        for (int i = 0; i < nwaiting && pick < 0; i++) {
            bool ready = true;
            each_need(*waiting[i], [&](std::string_view need) {
                if (installed_index(need) >= 0) return;
                bool placed = false;
                for (int k = 0; k < n; k++) placed = placed || order[k]->name == need;
                ready = ready && placed;
            });
            if (ready) pick = i;
        }
        // Nothing ready means the rest need each other, a layer naming itself included; the layer
        // named is the first still waiting, which may only lead into the circle.
        if (pick < 0) return refuse(ier::INTERNALERROR, "layer " + std::string(waiting[0]->name) + " needs itself through others");
        const Layer* l = waiting[pick];
        if (IER st = check_layer(*l, order, n, has_chain)) return st;
        has_chain = has_chain || l->chain;
        // Only tables not yet registered add to the count; exactly kPortTablesMax is accepted.
        for (const PortTable& t : l->owns)
            if (!table_known(&t)) tables++;
        if (tables > kPortTablesMax) return refuse(ier::DATAOUTBOUND, "too many port tables");
        order[n++] = l;
        for (int i = pick; i + 1 < nwaiting; i++) waiting[i] = waiting[i + 1];
        nwaiting--;
    }
    // Room for the handlers at each level, those installed and the new ones.
    const ChainSinks* c = chain();
    for (int k = 0; k < n && !c; k++) c = order[k]->chain;
    if (c) {
        for (const Layer* l : std::span(order, size_t(n)))
            for (const CommandFill& f : l->commands) {
                // Counts every fill at this level, installed and new: with handlers_max 4, three
                // installed at level 3 and two new ones give 5 and refuse the list.
                int count = 0;
                auto at_level = [&](const Layer* other) {
                    for (const CommandFill& g : other->commands) count += g.level == f.level;
                };
                for (int i = 0; i < g_nlayers; i++) at_level(g_layers[i]);
                for (int k = 0; k < n; k++) at_level(order[k]);
                if (count > c->handlers_max)
                    return refuse(ier::DATAOUTBOUND, "command level " + std::to_string(f.level) + " holds " +
                                                         std::to_string(count) + " handlers");
            }
    }
    // Applied in order: tables, ports, release functions, hook slots.
    for (int k = 0; k < n; k++) {
        const Layer* l = order[k];
        g_layers[g_nlayers++] = l;
        // A layer's tables are registered before its ports are filled, so table_of finds every
        // port check_layer accepted; a later layer puts its function over an earlier one's.
        for (const PortTable& t : l->owns)
            if (!table_known(&t)) {
                g_table_owner[g_ntables] = l->name;
                g_tables[g_ntables++] = &t;
            }
        if (l->init) l->init();
        for (const PortFill& f : l->ports) table_of(f.port)->access(f.port, kPortPut, f.fn);
        if (l->release) rt_on_release(l->release);
    }
    rebuild_chain();
    // Only the new layers' hooks go in here; before the stores exist, asm_put_hooks puts them in
    // later.
    if (blk_ready()) {
        for (int k = 0; k < n; k++)
            for (const HookFill& h : order[k]->hooks) hk_register(h.fn, h.slot);
    }
    return 0;
}

void asm_reset() {
    for (int i = g_nlayers - 1; i >= 0; i--)
        if (g_layers[i]->reset) g_layers[i]->reset();
    for (int i = 0; i < g_ntables; i++)
        for (int p = g_tables[i]->first; p < g_tables[i]->first + g_tables[i]->count; p++)
            g_tables[i]->access(p, kPortPut, nullptr);
    // chain() reads g_layers, so the chain and the hook slots are cleared before g_nlayers drops
    // to zero.
    if (const ChainSinks* c = chain()) {
        c->clear_commands();
        c->clear_runners();
    }
    if (blk_ready()) {
        for (int i = 0; i < g_nlayers; i++)
            for (const HookFill& h : g_layers[i]->hooks) hk_register(nullptr, h.slot);
    }
    g_nlayers = 0;
    g_refusal.clear();
}

std::string_view asm_refusal() { return g_refusal; }

bool asm_installed(std::string_view name) { return installed_index(name) >= 0; }

AnyFn asm_port(int p) {
    const PortTable* t = table_of(p);
    return t ? t->access(p, kPortGet, nullptr) : nullptr;
}

AnyFn asm_port_default(int p) {
    const PortTable* t = table_of(p);
    return t ? t->access(p, kPortDefault, nullptr) : nullptr;
}

std::string_view asm_port_owner(int p) {
    for (int i = 0; i < g_ntables; i++)
        if (p >= g_tables[i]->first && p < g_tables[i]->first + g_tables[i]->count) return g_table_owner[i];
    return {};
}

void asm_put_hooks() {
    for (int i = 0; i < g_nlayers; i++)
        for (const HookFill& h : g_layers[i]->hooks) hk_register(h.fn, h.slot);
}

}  // namespace rt
