// Every part of the package's C# surface, so that the analysers see each.
using System.Globalization;
using Uwpinfo;

internal static class Program
{
    private static int Main()
    {
        string? folder = AppPackage.GetBundlePath();
        string? file = AppPackage.GetBundleFilePath("Assets\\logo.png");
        bool sized = DisplayMode.TryGetScreenSize(out uint width, out uint height);
        float rate = DisplayMode.GetRefreshRate();
        byte[] buffer = new byte[NativeMethods.PathBufferSize];
        NativeMethods.uwp_GetBundlePath(buffer);
        NativeMethods.uwp_GetBundleFilePath(buffer, new byte[] { 0x61, 0 });
        uint w = 0;
        uint h = 0;
        NativeMethods.uwp_GetScreenSize(ref w, ref h);
        Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "{0} {1} {2} {3} {4} {5} {6}",
            folder, file, sized, width + height, rate, w + h, NativeMethods.uwp_GetRefreshRate()));
        return 0;
    }
}
