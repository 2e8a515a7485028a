// Every DllImport of an assembly against the library's own header and DLL:
// each names an export of uwpinfo.dll, with the C calling convention, and its
// signature is the C declaration's in uwpinfo.h with nothing to marshal (a
// pointer for each pointer, no SetLastError), so that it holds whether the
// runtime's marshalling is on or off; and every export is declared. The
// header is read here, not restated.
//   SignatureCheck ASSEMBLY HEADER EXPORT...
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;

static class Program
{
    // How each C type of the header crosses as a .NET parameter or result.
    static string ExpectedClr(string cType) => cType switch
    {
        "void" => "System.Void",
        "float" => "System.Single",
        "char*" => "System.Byte*",               // the path buffer, pinned for the call
        "const char*" => "System.Byte*",         // zero-terminated text, pinned for the call
        "uint32_t*" => "System.UInt32*",         // the caller's integer, pinned for the call
        _ => "(no marshalling for " + cType + ")",
    };

    static string ClrOf(ParameterInfo parameter)
    {
        var type = parameter.ParameterType;
        if (type.IsByRef)
        {
            return type.FullName + (parameter.IsOut ? " out" : " ref");
        }
        var direction = (parameter.IsIn ? " [In]" : "") + (parameter.IsOut ? " [Out]" : "");
        return type.FullName + direction;
    }

    static string Normalise(string cType) => Regex.Replace(cType.Trim(), @"\s*\*", "*").Replace("  ", " ");

    static int Main(string[] args)
    {
        var assembly = Assembly.LoadFrom(Path.GetFullPath(args[0]));
        var header = File.ReadAllText(args[1]);
        var exports = new HashSet<string>(args.Skip(2));
        header = Regex.Replace(header, @"/\*.*?\*/", " ", RegexOptions.Singleline);
        var declared = new Dictionary<string, (string result, string[] parameters)>();
        foreach (Match m in Regex.Matches(header, @"UWPINFO_API\s+(.+?)\s+UWPINFO_CALL\s+(\w+)\s*\(([^)]*)\)"))
        {
            var parameters = m.Groups[3].Value.Trim() == "void"
                ? new string[0]
                : m.Groups[3].Value.Split(',').Select(p => Normalise(Regex.Replace(p.Trim(), @"\w+$", ""))).ToArray();
            declared[m.Groups[2].Value] = (Normalise(m.Groups[1].Value), parameters);
        }
        int failures = 0;
        void Fail(string text) { Console.WriteLine("FAIL: " + text); ++failures; }
        if (declared.Count == 0) Fail("no function declarations read from " + args[1]);

        var imported = new HashSet<string>();
        var methods = assembly.GetTypes()
            .SelectMany(t => t.GetMethods(BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic));
        foreach (var method in methods)
        {
            var import = method.GetCustomAttribute<DllImportAttribute>();
            if (import == null) continue;
            var entry = import.EntryPoint ?? method.Name;
            imported.Add(entry);
            if (import.Value != "uwpinfo.dll") Fail(method.Name + " imports from " + import.Value);
            if (!exports.Contains(entry)) Fail(method.Name + " names " + entry + ", which uwpinfo.dll does not export");
            if (import.CallingConvention != CallingConvention.Cdecl) Fail(entry + " is not cdecl");
            if (import.SetLastError) Fail(entry + " asks the runtime to marshal the last-error value");
            if (method.IsPublic) Fail(entry + " is imported by a public method: callers go through the pinning overloads");
            if (!declared.TryGetValue(entry, out var c))
            {
                Fail(entry + " is not declared in the header");
                continue;
            }
            var ours = method.ReturnType.FullName + "(" + string.Join(", ", method.GetParameters().Select(ClrOf)) + ")";
            var theirs = ExpectedClr(c.result) + "(" + string.Join(", ", c.parameters.Select(ExpectedClr)) + ")";
            if (ours != theirs) Fail(entry + " is " + ours + "; the header's declaration asks for " + theirs);
            else Console.WriteLine("ok " + entry + ": " + ours);
        }
        foreach (var export in exports.Where(e => !imported.Contains(e))) Fail(export + " is exported but not declared");
        return failures == 0 ? 0 : 1;
    }
}
