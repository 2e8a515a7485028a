// uwpinfo for hosts written in C#: the four functions of uwpinfo.dll (see
// uwpinfo.h), and helpers that turn the path buffer into a string.
//
// Builds as C# 7.3 against netstandard2.0 (UWP apps on .NET Native) and for
// .NET 8 or later: plain DllImport, marshalled by hand. The paths are UTF-8
// in a 1024-byte buffer the caller owns; no function throws into its caller,
// and a query that fails leaves the caller's memory as it was, so pre-set
// what it writes to tell a failure apart (the helpers do).
//
// Threads: any thread, several at once. The display queries answer on the
// thread that owns the app's view; once a size is held, every thread gets it.
using System.Runtime.InteropServices;
using System.Text;

namespace Uwpinfo
{
    /// <summary>The exports of uwpinfo.dll, as declared in uwpinfo.h.</summary>
    public static class NativeMethods
    {
        /// <summary>The DLL, beside the app's executable in its package.</summary>
        public const string LibraryName = "uwpinfo.dll";

        /// <summary>Bytes of every path buffer: at most 1023 of UTF-8 text and a zero.</summary>
        public const int PathBufferSize = 1024;

        /// <summary>Writes the install folder, UTF-8 and zero-terminated, into
        /// <paramref name="buffer"/>, which must hold PathBufferSize bytes.</summary>
        [DllImport(LibraryName, EntryPoint = "uwp_GetBundlePath", ExactSpelling = true,
            CallingConvention = CallingConvention.Cdecl)]
        public static extern void uwp_GetBundlePath([Out] byte[] buffer);

        /// <summary>Writes the install folder, a backslash and
        /// <paramref name="filename"/> (zero-terminated UTF-8) into
        /// <paramref name="buffer"/>, which must hold PathBufferSize bytes.</summary>
        [DllImport(LibraryName, EntryPoint = "uwp_GetBundleFilePath", ExactSpelling = true,
            CallingConvention = CallingConvention.Cdecl)]
        public static extern void uwp_GetBundleFilePath([Out] byte[] buffer, [In] byte[] filename);

        /// <summary>The current HDMI display mode's refresh rate in Hz; 0 when
        /// it cannot be read.</summary>
        [DllImport(LibraryName, EntryPoint = "uwp_GetRefreshRate", ExactSpelling = true,
            CallingConvention = CallingConvention.Cdecl)]
        public static extern float uwp_GetRefreshRate();

        /// <summary>Writes the current HDMI display mode's width and height in
        /// raw pixels; on failure both keep the values they held.</summary>
        [DllImport(LibraryName, EntryPoint = "uwp_GetScreenSize", ExactSpelling = true,
            CallingConvention = CallingConvention.Cdecl)]
        public static extern void uwp_GetScreenSize(ref uint width, ref uint height);
    }

    /// <summary>The queries with .NET types.</summary>
    public static class AppPackage
    {
        /// <summary>The install folder, or null when the query gave no answer
        /// (it failed, or the path needs 1024 bytes or more).</summary>
        public static string GetBundlePath()
        {
            var buffer = new byte[NativeMethods.PathBufferSize];
            NativeMethods.uwp_GetBundlePath(buffer);
            return TextOf(buffer);
        }

        /// <summary>The install folder, a backslash and
        /// <paramref name="fileName"/>, or null as for GetBundlePath.</summary>
        public static string GetBundleFilePath(string fileName)
        {
            var name = new byte[Encoding.UTF8.GetByteCount(fileName) + 1];
            Encoding.UTF8.GetBytes(fileName, 0, fileName.Length, name, 0);
            var buffer = new byte[NativeMethods.PathBufferSize];
            NativeMethods.uwp_GetBundleFilePath(buffer, name);
            return TextOf(buffer);
        }

        static string TextOf(byte[] buffer)
        {
            int length = System.Array.IndexOf(buffer, (byte)0);
            return length > 0 ? Encoding.UTF8.GetString(buffer, 0, length) : null;
        }
    }

    /// <summary>The display-mode queries with .NET types.</summary>
    public static class DisplayMode
    {
        /// <summary>True with the HDMI mode's raw pixel size, or false when
        /// the query gave no answer.</summary>
        public static bool TryGetScreenSize(out uint width, out uint height)
        {
            width = 0;
            height = 0;
            NativeMethods.uwp_GetScreenSize(ref width, ref height);
            return width != 0;
        }

        /// <summary>The HDMI mode's refresh rate in Hz, or 0 when the query
        /// gave no answer.</summary>
        public static float GetRefreshRate()
        {
            return NativeMethods.uwp_GetRefreshRate();
        }
    }
}
