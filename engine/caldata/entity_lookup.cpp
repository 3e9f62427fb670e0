// Entities by dotted name and by parameter identifier. Without a reference entity a name is
// walked through the symbolic tree with the name-search manager and the node found is made
// into a new entity; an index in brackets and what follows are then walked from that entity.
// With a reference entity the name is walked through the entity tree: members by exact name,
// indexes by setting an array's current index and moving to its element.
#include <algorithm>

#include "ambrel.h"
#include "com/bstr.h"
#include "entity_messages.h"
#include "kernel/error_report.h"

namespace caldata {

namespace {

constexpr std::size_t kMaxNotFoundMessage = 99;

// The tokens of a reference walk: cut at every '.' and '['; a token holding ']' gets its '['
// back ("A[3].B" -> "A", "[3]", "B").
std::vector<std::u16string> tokensOf(std::u16string_view name) {
    std::vector<std::u16string> tokens;
    std::u16string current;
    auto flush = [&] {
        if (current.find(u']') != std::u16string::npos) current.insert(0, 1, u'[');
        tokens.push_back(std::move(current));
        current.clear();
    };
    for (char16_t c : name) {
        // "[2].B" names an index first: no empty name before its bracket.
        if (c == u'[' && current.empty() && tokens.empty()) continue;
        if (c == u'.' || c == u'[')
            flush();
        else
            current.push_back(c);
    }
    flush();
    return tokens;
}

// The index of an "[n]" token: the decimal digits after '[' up to ']' or ','; none give 0.
int32_t indexOf(const std::u16string& token) {
    int32_t value = 0;
    for (std::size_t i = 1; i < token.size() && token[i] != u']' && token[i] != u','; ++i) {
        if (token[i] < u'0' || token[i] > u'9') break;
        value = value * 10 + (token[i] - u'0');
    }
    return value;
}

std::u16string nameOf(IQzCalEntity* entity) {
    com::Bstr name;
    com::check(entity->get_EntityName(name.out()));
    return name.str();
}

com::Ptr<IQzCalEntity> firstChildOf(IQzCalEntity* entity) {
    auto node = com::Ptr<IQzCalEntity>(entity).as<IQzTreeNode>();
    com::Ptr<IQzTreeNode> child;
    if (node) com::check(node->get_FirstChild(child.put()));
    return child ? child.as<IQzCalEntity>() : nullptr;
}

com::Ptr<IQzCalEntity> nextOf(IQzCalEntity* entity) {
    auto node = com::Ptr<IQzCalEntity>(entity).as<IQzTreeNode>();
    com::Ptr<IQzTreeNode> next;
    if (node) com::check(node->get_Next(next.put()));
    return next ? next.as<IQzCalEntity>() : nullptr;
}

void setCurrentIndex(IQzCalEntity* array, int32_t index) {
    auto indexed = com::Ptr<IQzCalEntity>(array).as<IQzCalArrayEntity>();
    if (!indexed)
        kernel::raiseError(E_NOINTERFACE, iidOf<IQzAmbrel>(), "%s",
                           "The array entity cannot be indexed.");
    com::check(indexed->put_CurrentIndex(index));
}

}  // namespace

com::Ptr<IQzCalEntity> CQzAmbrel::lookUpFrom(IQzCalEntity* refEntity, std::u16string_view name) {
    const IID& iid = iidOf<IQzAmbrel>();
    com::Ptr<IQzCalEntity> current(refEntity);
    com::Ptr<IQzCalEntity> last(refEntity);
    for (const std::u16string& token : tokensOf(name)) {
        if (!last || token.empty()) break;
        tagQzSymbolicType type{};
        if (HRESULT hr = current->get_EntityType(&type); FAILED(hr))
            kernel::raiseChainedError(kernel::kChainAppend, hr, iid, "%s",
                                      "The entity type could not be read.");
        if (type == tagQzSymbolicType::SymArray && token.front() == u'[') {
            setCurrentIndex(current.get(), indexOf(token));
            current = firstChildOf(current.get());
            if (!current) break;
        } else if (type == tagQzSymbolicType::SymArray) {
            current = nameOf(current.get()) == token ? last : nullptr;
            break;
        } else {
            com::Ptr<IQzCalEntity> child = firstChildOf(current.get());
            while (child && nameOf(child.get()) != token) child = nextOf(child.get());
            current = child;
            last = child;
        }
    }
    return current;
}

com::Ptr<IQzCalEntity> CQzAmbrel::UseNameSearchMgr(BSTR name) {
    return kernel::guardRoutine("CQzAmbrel::UseNameSearchMgr", [&]() -> com::Ptr<IQzCalEntity> {
        const std::u16string_view whole = com::bstrView(name);
        const std::size_t bracket = whole.find(u'[');
        com::Ptr<IQzCalEntity> entity = entityOfPathLocked(whole.substr(0, bracket));
        if (!entity || bracket == std::u16string_view::npos) return entity;
        // The walk from there takes the entities' locks, which come before the object lock:
        // it runs after that is released.
        return lookUpFrom(entity.get(), whole.substr(bracket));
    });
}

com::Ptr<IQzCalEntity> CQzAmbrel::entityOfPathLocked(std::u16string_view dotted) {
    std::lock_guard hold(lock_);
    if (!tree_)
        kernel::raiseError(E_POINTER, iidOf<IQzAmbrel>(), "%s", "No symbolic tree was given.");
    const std::u16string path(dotted);
    com::Ptr<IQzTreeNode> node;
    if (path.find(u'.') == std::u16string::npos) {
        com::check(tree_->GetDataByName(com::Bstr(path), node.put()));
    } else {
        com::check(tree_->GetDataByName(nullptr, node.put()));
        std::u16string key;
        std::size_t start = 0;
        while (node && start <= path.size()) {
            const std::size_t dot = std::min(path.find(u'.', start), path.size());
            const std::u16string segment = path.substr(start, dot - start);
            node = nameSearch_->FindChild(key, node.get(), segment);
            key += (key.empty() ? u"" : u".") + segment;
            start = dot + 1;
        }
    }
    if (!node) return nullptr;
    com::Ptr<IQzCalEntity> entity;
    int16_t descriptor = -1;
    com::check(factory_.CreateEntity(node.get(), this, entity.put(), &descriptor));
    return entity;
}

void CQzAmbrel::postNotFound(std::u16string_view name) {
    std::string text = "The specified entity could not be found: " + com::Bstr(name).ansi();
    if (text.size() > kMaxNotFoundMessage) text.resize(kMaxNotFoundMessage);
    PostDiagnosticMsg(MSG_DIAG_ENTITYNOTFOUND, group_, "STDMETHODIMP CQzAmbrel::GetEntityByName()",
                      text.c_str(), MSGSEV_ERROR, MSGREQ_INFORMATION, nullptr, postingFile(),
                      postingLine());
}

HRESULT CQzAmbrel::GetEntityByName(IQzCalEntity* refEntity, BSTR entityName,
                                   IQzCalEntity** entity) {
    // No object lock around the whole: a walk through the entity tree takes entity locks,
    // which entities hold while they call the server. The symbolic part takes it.
    traceEntry("STDMETHODIMP CQzAmbrel::GetEntityByName()");
    return kernel::guardMethod("CQzAmbrel::GetEntityByName", CLSID_QzAmbrel, [&]() -> HRESULT {
        if (!entity) kernel::raiseError(E_POINTER, iidOf<IQzAmbrel>(), "ppEntity is NULL.");
        *entity = nullptr;
        const std::u16string_view name = com::bstrView(entityName);
        com::Ptr<IQzCalEntity> found =
            refEntity ? lookUpFrom(refEntity, name) : UseNameSearchMgr(entityName);
        if (!found) {
            postNotFound(name);
            kernel::raiseError(E_INVALIDARG, iidOf<IQzAmbrel>(),
                               "The specified entity, %s, could not be found.",
                               com::Bstr(name).ansi().c_str());
        }
        *entity = found.detach();
        return S_OK;
    });
}

HRESULT CQzAmbrel::GetEntityByID(IQzCalEntity* refEntity, int32_t parameterID,
                                 IQzCalEntity** entity) {
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP CQzAmbrel::GetEntityByID()");
    return kernel::guardMethod("CQzAmbrel::GetEntityByID", CLSID_QzAmbrel, [&]() -> HRESULT {
        if (!entity) kernel::raiseError(E_POINTER, iidOf<IQzAmbrel>(), "ppEntity is NULL.");
        *entity = nullptr;
        if (!tree_)
            kernel::raiseError(E_POINTER, iidOf<IQzAmbrel>(), "%s", "No symbolic tree was given.");
        com::Ptr<IQzTreeNode> start;
        if (refEntity) start = com::Ptr<IQzCalEntity>(refEntity).as<IQzTreeNode>();
        com::Ptr<IQzTreeNode> node;
        com::check(tree_->GetDataByID(start.get(), parameterID, node.put()));
        com::Ptr<IQzCalEntity> made;
        int16_t descriptor = -1;
        com::check(factory_.CreateEntity(node.get(), this, made.put(), &descriptor));
        *entity = made.detach();
        return S_OK;
    });
}

}  // namespace caldata
