// Prints the four answers through the package's declarations, a line each,
// as UTF-8 bytes (the console's code page is not asked for).
using System;
using System.Globalization;
using System.IO;
using System.Text;
using Uwpinfo;

static class Program
{
    static readonly Stream Output = Console.OpenStandardOutput();

    static void Print(string line)
    {
        var bytes = Encoding.UTF8.GetBytes(line + "\n");
        Output.Write(bytes, 0, bytes.Length);
    }

    static int Main()
    {
        // What the project asked for: the package's declarations hold either way.
        Print("runtime marshalling: " + (typeof(Program).Assembly.IsDefined(
            typeof(System.Runtime.CompilerServices.DisableRuntimeMarshallingAttribute), false) ? "off" : "on"));
        Print("bundle path: " + (AppPackage.GetBundlePath() ?? "(none)"));
        Print("file path: " + (AppPackage.GetBundleFilePath("Assets\\logo.png") ?? "(none)"));
        Print("null file name: " + (AppPackage.GetBundleFilePath(null) ?? "(none)"));
        uint width, height;
        Print(DisplayMode.TryGetScreenSize(out width, out height)
            ? "screen size: " + width + " x " + height
            : "screen size: (none)");
        Print("refresh rate: " + DisplayMode.GetRefreshRate().ToString("R", CultureInfo.InvariantCulture));
        Output.Flush();
        return 0;
    }
}
