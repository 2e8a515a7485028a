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

    static byte[] Marked(int length)
    {
        var buffer = new byte[length];
        for (int i = 0; i < length; i++)
        {
            buffer[i] = 0x55;
        }
        return buffer;
    }

    static string State(byte[] buffer)
    {
        return Array.TrueForAll(buffer, b => b == 0x55) ? "untouched" : "written";
    }

    static int Main()
    {
        // What the project asked for: the package's declarations hold either way.
        Print("runtime marshalling: " + (typeof(Program).Assembly.IsDefined(
            typeof(System.Runtime.CompilerServices.DisableRuntimeMarshallingAttribute), false) ? "off" : "on"));
        Print("bundle path: " + (AppPackage.GetBundlePath() ?? "(none)"));
        Print("file path: " + (AppPackage.GetBundleFilePath("Assets\\logo.png") ?? "(none)"));
        Print("null file name: " + (AppPackage.GetBundleFilePath(null) ?? "(none)"));
        // Names that would come back as another file's path: cut at the NUL,
        // or the surrogate replaced; and one too long for any path.
        Print("name with a NUL: " + (AppPackage.GetBundleFilePath("a\0b") ?? "(none)"));
        Print("name with a lone surrogate: " + (AppPackage.GetBundleFilePath("a\ud800b") ?? "(none)"));
        Print("name of 1023 bytes: " + (AppPackage.GetBundleFilePath(new string('n', 1023)) ?? "(none)"));
        // The array overloads make no call that could write past the buffer
        // or read past the name.
        var shortBuffer = Marked(NativeMethods.PathBufferSize - 1);
        NativeMethods.uwp_GetBundlePath(shortBuffer);
        var shortFileBuffer = Marked(NativeMethods.PathBufferSize - 1);
        NativeMethods.uwp_GetBundleFilePath(shortFileBuffer, new byte[] { (byte)'a', 0 });
        var unterminated = Marked(NativeMethods.PathBufferSize);
        NativeMethods.uwp_GetBundleFilePath(unterminated, new byte[] { (byte)'a', (byte)'b' });
        Print("short buffer: " + State(shortBuffer) + ", " + State(shortFileBuffer) +
              "; name without its zero: " + State(unterminated));
        uint width, height;
        Print(DisplayMode.TryGetScreenSize(out width, out height)
            ? "screen size: " + width + " x " + height
            : "screen size: (none)");
        Print("refresh rate: " + DisplayMode.GetRefreshRate().ToString("R", CultureInfo.InvariantCulture));
        Output.Flush();
        return 0;
    }
}
