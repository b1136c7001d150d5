// Derives the binding classes of one exchange schema from its element tree
// (schemas/*.tree) and writes <schema>.h and <schema>.cpp.
//
//   xmlbind_gen <tree file> <output folder>
//
// Forms, derived from the tree:
// - an element whose only content besides attributes is one repeated child
//   is a collection class, its repeated child the item;
// - any other element is a node class: an attribute, text or boolean
//   accessor per member, a child getter per single complex child and a list
//   class (named after the item class, plus "List") per repeated child.
// Order of the accessors: getters in member order, then setters; a collection
// puts its item getter after the attribute getters and Add, Insert last; a list
// has Add, Insert, Get_Item.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Type;

enum class Kind { Attr, Text, Bool, Child, List };

struct Member {
    Kind kind;
    std::string name;
    Type* type = nullptr;
};

enum class Form { Node, Collection };

struct Type {
    std::string name;
    std::vector<Member> members;
    Form form = Form::Node;
    const Member* item = nullptr; // collection: its repeated child
    std::vector<std::string> tags; // the elements it binds
};

struct ListClass {
    std::string name;
    std::string itemTag;
    Type* itemType;
    Type* holder; // the first type that holds it (for the order of output)
};

struct Occurrence {
    Type* type;
    std::vector<Member> members;
    int line;
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& message)
{
    std::cerr << file << ":" << line << ": " << message << "\n";
    std::exit(1);
}

std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string t; in >> t;)
        out.push_back(t);
    return out;
}

struct Schema {
    std::string file;
    std::string name;
    std::string itemGetter = "Item"; // "Item", or "tag": Get_ + the item tag
    std::string rootTag;
    Type* root = nullptr;
    std::vector<std::unique_ptr<Type>> types; // in order of first use
    std::map<std::string, Type*> byName;
    std::vector<std::unique_ptr<Occurrence>> occurrences;
    std::vector<ListClass> lists;

    Type* TypeNamed(const std::string& name)
    {
        auto it = byName.find(name);
        if (it != byName.end())
            return it->second;
        types.push_back(std::make_unique<Type>());
        types.back()->name = name;
        byName[name] = types.back().get();
        return types.back().get();
    }

    void AddValueMember(Occurrence& occ, const std::string& token, int line)
    {
        const std::string name = token.substr(1);
        if (name.empty())
            Fail(file, line, "empty member name");
        Kind kind = token[0] == '@' ? Kind::Attr : token[0] == '$' ? Kind::Text : Kind::Bool;
        occ.members.push_back(Member{kind, name, nullptr});
    }

    void Parse()
    {
        std::ifstream in(file);
        if (!in)
            Fail(file, 0, "cannot open");
        std::vector<std::pair<int, Occurrence*>> stack; // indentation, element
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            const auto hash = text.find('#');
            if (hash != std::string::npos)
                text.erase(hash);
            std::vector<std::string> tokens = Split(text);
            if (tokens.empty())
                continue;
            const int indent = int(text.find_first_not_of(' '));
            if (tokens[0] == "schema" && tokens.size() == 2) {
                name = tokens[1];
                continue;
            }
            if (tokens[0] == "items" && tokens.size() == 2) {
                itemGetter = tokens[1];
                continue;
            }
            while (!stack.empty() && stack.back().first >= indent)
                stack.pop_back();
            const char lead = tokens[0][0];
            if (lead == '@' || lead == '$' || lead == '?') {
                if (stack.empty())
                    Fail(file, line, "members outside an element");
                for (const auto& t : tokens)
                    AddValueMember(*stack.back().second, t, line);
                continue;
            }
            std::string tag = tokens[0];
            const bool repeated = tag.back() == '*';
            if (repeated)
                tag.pop_back();
            std::size_t next = 1;
            std::string typeName;
            if (tokens.size() > 1 && tokens[1][0] == ':') {
                typeName = tokens[1].substr(1);
                next = 2;
            }
            Occurrence* parent = stack.empty() ? nullptr : stack.back().second;
            if (!parent) {
                if (root)
                    Fail(file, line, "second root element");
                rootTag = tag;
            }
            if (typeName.empty())
                typeName = parent ? parent->type->name + "_" + tag : tag;
            auto occ = std::make_unique<Occurrence>();
            occ->type = TypeNamed(typeName);
            occ->line = line;
            if (std::find(occ->type->tags.begin(), occ->type->tags.end(), tag) == occ->type->tags.end())
                occ->type->tags.push_back(tag);
            if (!parent)
                root = occ->type;
            else
                parent->members.push_back(Member{repeated ? Kind::List : Kind::Child, tag, occ->type});
            for (; next < tokens.size(); ++next) {
                const char c = tokens[next][0];
                if (c != '@' && c != '$' && c != '?')
                    Fail(file, line, "unexpected token " + tokens[next]);
                AddValueMember(*occ, tokens[next], line);
            }
            stack.emplace_back(indent, occ.get());
            occurrences.push_back(std::move(occ));
        }
        if (name.empty() || !root)
            Fail(file, 0, "schema name or root element missing");
        // A named type is described at one place; other uses only name it.
        std::map<Type*, int> describedAt;
        for (const auto& occ : occurrences) {
            if (occ->members.empty())
                continue;
            if (describedAt.count(occ->type))
                Fail(file, occ->line,
                     "type " + occ->type->name + " already described at line "
                         + std::to_string(describedAt[occ->type]));
            describedAt[occ->type] = occ->line;
            occ->type->members = occ->members;
        }
        for (const auto& t : types) {
            int content = 0;
            const Member* repeated = nullptr;
            for (const auto& m : t->members)
                if (m.kind != Kind::Attr) {
                    ++content;
                    if (m.kind == Kind::List)
                        repeated = &m;
                }
            if (content == 1 && repeated) {
                t->form = Form::Collection;
                t->item = repeated;
                continue;
            }
            for (const auto& m : t->members) {
                if (m.kind != Kind::List)
                    continue;
                const std::string listName = m.type->name + "List";
                bool known = false;
                for (const auto& l : lists)
                    if (l.name == listName) {
                        if (l.itemTag != m.name)
                            Fail(file, 0, "list " + listName + " with two item tags");
                        known = true;
                    }
                if (!known)
                    lists.push_back(ListClass{listName, m.name, m.type, t.get()});
            }
        }
    }
};

std::string T(const std::string& name)
{
    return "TXML" + name;
}
std::string I(const std::string& name)
{
    return "IXML" + name;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        std::exit(1);
    }
}

struct Writer {
    Schema& s;
    std::ostringstream h, c;

    std::string ItemGetter(const Type& t) const { return s.itemGetter == "Item" ? "Get_Item" : "Get_" + t.item->name; }

    // One accessor: its declaration in the class and its definition.
    void Accessor(const std::string& cls, const std::string& result, const std::string& name, const std::string& params,
                  const std::string& body)
    {
        h << "    " << result << " " << name << "(" << params << ") const;\n";
        c << result << " " << cls << "::" << name << "(" << params << ") const { " << body << " }\n";
    }

    void Getter(const std::string& cls, const Member& m)
    {
        const std::string name = "Get_" + m.name;
        const std::string tag = "\"" + m.name + "\"";
        switch (m.kind) {
        case Kind::Attr:
            Accessor(cls, "QString", name, "", "return Attribute(" + tag + ");");
            break;
        case Kind::Text:
            Accessor(cls, "QString", name, "", "return ChildText(" + tag + ");");
            break;
        case Kind::Bool:
            Accessor(cls, "bool", name, "", "return ChildBool(" + tag + ");");
            break;
        case Kind::Child:
            Accessor(cls, I(m.type->name), name, "", "return Child<" + T(m.type->name) + ">(" + tag + ");");
            break;
        case Kind::List:
            Accessor(cls, I(m.type->name + "List"), name, "", "return List<" + T(m.type->name + "List") + ">();");
            break;
        }
    }

    void Setter(const std::string& cls, const Member& m)
    {
        const std::string name = "Set_" + m.name;
        const std::string tag = "\"" + m.name + "\"";
        switch (m.kind) {
        case Kind::Attr:
            Accessor(cls, "void", name, "const QString& Value", "SetAttribute(" + tag + ", Value);");
            break;
        case Kind::Text:
            Accessor(cls, "void", name, "const QString& Value", "SetChildText(" + tag + ", Value);");
            break;
        case Kind::Bool:
            Accessor(cls, "void", name, "bool Value", "SetChildBool(" + tag + ", Value);");
            break;
        default:
            break;
        }
    }

    void ItemAccessors(const std::string& cls, const std::string& itemType, bool list, const std::string& getter)
    {
        const std::string item = I(itemType), itemClass = T(itemType);
        if (!list)
            Accessor(cls, item, getter, "int Index", "return Item<" + itemClass + ">(Index);");
        Accessor(cls, item, "Add", "", "return AddItem<" + itemClass + ">(-1);");
        Accessor(cls, item, "Insert", "int Index", "return AddItem<" + itemClass + ">(Index);");
        if (list)
            Accessor(cls, item, "Get_Item", "int Index", "return Item<" + itemClass + ">(Index);");
    }

    static std::string Elements(const Type& t)
    {
        std::string text = t.tags.size() > 1 ? "Elements " : "Element ";
        for (std::size_t i = 0; i < t.tags.size(); ++i)
            text += (i ? ", \"" : "\"") + t.tags[i] + "\"";
        return text;
    }

    void ClassHead(const std::string& cls, const std::string& base, const std::string& comment)
    {
        h << "\n// " << comment << "\n";
        h << "class " << cls << " : public " << base << " {\npublic:\n";
        h << "    using " << base << "::" << base << ";\n";
        h << "    static const XMLNodeClass Info;\n";
        h << "    static bool Accepts(const XMLNodeClass* c) { return c == &Info; }\n";
    }

    void WriteType(const Type& t)
    {
        const std::string cls = T(t.name);
        if (t.form == Form::Collection) {
            ClassHead(cls, "TXMLNodeCollection", Elements(t) + ": a collection of \"" + t.item->name + "\" items.");
            for (const auto& m : t.members)
                if (m.kind == Kind::Attr)
                    Getter(cls, m);
            Accessor(cls, I(t.item->type->name), ItemGetter(t), "int Index",
                     "return Item<" + T(t.item->type->name) + ">(Index);");
            for (const auto& m : t.members)
                Setter(cls, m);
            Accessor(cls, I(t.item->type->name), "Add", "", "return AddItem<" + T(t.item->type->name) + ">(-1);");
            Accessor(cls, I(t.item->type->name), "Insert", "int Index",
                     "return AddItem<" + T(t.item->type->name) + ">(Index);");
            c << "static const XMLChildRegistration " << cls << "_Registrations[] = {{\"" << t.item->name << "\", &"
              << T(t.item->type->name) << "::Info}};\n";
            c << "const XMLNodeClass " << cls << "::Info{\"" << cls << "\", XMLNodeForm::Collection, " << cls
              << "_Registrations, 1, \"" << t.item->name << "\", &" << T(t.item->type->name) << "::Info};\n\n";
        } else {
            ClassHead(cls, "TXMLNode", Elements(t) + (t.name == s.root->name ? ": the root element." : "."));
            for (const auto& m : t.members)
                Getter(cls, m);
            for (const auto& m : t.members)
                Setter(cls, m);
            int registrations = 0;
            std::ostringstream regs;
            for (const auto& m : t.members)
                if (m.kind == Kind::Child || m.kind == Kind::List) {
                    regs << (registrations ? ",\n    " : "\n    ") << "{\"" << m.name << "\", &" << T(m.type->name)
                         << "::Info}";
                    ++registrations;
                }
            if (registrations)
                c << "static const XMLChildRegistration " << cls << "_Registrations[] = {" << regs.str() << "};\n";
            c << "const XMLNodeClass " << cls << "::Info{\"" << cls << "\", XMLNodeForm::Node, "
              << (registrations ? cls + "_Registrations" : std::string("nullptr")) << ", " << registrations
              << ", nullptr, nullptr};\n\n";
        }
        h << "};\n";
        for (const auto& l : s.lists)
            if (l.holder == &t)
                WriteList(l);
    }

    void WriteList(const ListClass& l)
    {
        const std::string cls = T(l.name);
        ClassHead(cls, "TXMLNodeCollection",
                  "List of the \"" + l.itemTag + "\" children of the element that holds it.");
        ItemAccessors(cls, l.itemType->name, true, "Get_Item");
        h << "};\n";
        c << "const XMLNodeClass " << cls << "::Info{\"" << cls << "\", XMLNodeForm::List, nullptr, 0, \"" << l.itemTag
          << "\", &" << T(l.itemType->name) << "::Info};\n\n";
    }

    void Write(const std::string& outDir)
    {
        const std::string banner = "// Binding of the exchange schema " + s.name + ", derived from schemas/" + s.name
            + ".tree by xmlbind_gen. Do not edit.\n";
        h << banner << "#pragma once\n#include \"xml_bindings/XMLDoc.h\"\n\n";
        for (const auto& t : s.types)
            h << "class " << T(t->name) << ";\n";
        for (const auto& l : s.lists)
            h << "class " << T(l.name) << ";\n";
        h << "\n";
        for (const auto& t : s.types)
            h << "using " << I(t->name) << " = XMLRef<" << T(t->name) << ">;\n";
        for (const auto& l : s.lists)
            h << "using " << I(l.name) << " = XMLRef<" << T(l.name) << ">;\n";
        c << banner << "#include \"xml_bindings/" << s.name << ".h\"\n\n";
        for (const auto& t : s.types)
            WriteType(*t);
        const std::string fn = "New" + s.rootTag;
        h << "\n// A new document whose root element \"" << s.rootTag << "\" is bound to " << T(s.root->name) << ".\n";
        h << I(s.root->name) << " " << fn << "();\n";
        c << I(s.root->name) << " " << fn << "() { return NewDocumentRoot<" << T(s.root->name) << ">(\"" << s.rootTag
          << "\"); }\n";
        WriteFile(outDir + "/" + s.name + ".h", h.str());
        WriteFile(outDir + "/" + s.name + ".cpp", c.str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: xmlbind_gen <tree file> <output folder>\n";
        return 2;
    }
    Schema schema;
    schema.file = argv[1];
    schema.Parse();
    Writer writer{schema, {}, {}};
    writer.Write(argv[2]);
    return 0;
}
