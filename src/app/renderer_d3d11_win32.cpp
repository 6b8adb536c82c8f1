// Direct3D 11 for the Windows build (imgui_impl_dx11), tried before OpenGL: every Windows
// since 7 has it, and where the graphics driver offers no device (a virtual machine, a remote
// desktop, no driver at all) WARP, Windows' own software rasteriser, stands in.
//
// [SECTION] The shader compiler, loaded at run time
// [SECTION] The renderer
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi.h>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <imgui.h>
#include <imgui_impl_dx11.h>

#include "app/renderer.hpp"

//-----------------------------------------------------------------------------
// [SECTION] The shader compiler, loaded at run time
//-----------------------------------------------------------------------------

// The backend builds its two shaders with D3DCompile() from d3dcompiler_47.dll, which a
// Windows 7 without its updates lacks; linked to it, the program would not start there at all.
// So the program's own D3DCompile() (the one the backend's call binds to) takes the compiler
// from the first of its DLLs that loads, and without one fails: Direct3D 11 then counts as
// not started and the chain goes on to OpenGL.
namespace {

// Empty unless load_compiler() has found no compiler; start() reads it to tell that case from
// other failures to make the backend's objects.
std::string g_compiler_problem;

pD3DCompile load_compiler() {
    // The initialiser of a local static runs once, so the search is not repeated, whether it
    // succeeded or failed. The DLL is never unloaded, since the pointer leads into it.
    static pD3DCompile compile = [] {
        for (const wchar_t* dll :
             {L"d3dcompiler_47.dll", L"d3dcompiler_46.dll", L"d3dcompiler_43.dll"})
            if (HMODULE module = LoadLibraryW(dll))
                if (auto f = reinterpret_cast<pD3DCompile>(
                        reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile"))))
                    return f;
        g_compiler_problem = "no shader compiler (d3dcompiler_47.dll) on this system";
        // The cast gives both returns of the lambda the same type; a bare nullptr would not
        // compile.
        return static_cast<pD3DCompile>(nullptr);
    }();
    return compile;
}

} // namespace

// Name, linkage and signature must stay those of d3dcompiler.h, or the backend's call would no
// longer link to this function.
extern "C" HRESULT WINAPI D3DCompile(const void* data, SIZE_T data_size, const char* filename,
                                     const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                                     const char* entrypoint, const char* target, UINT sflags,
                                     UINT eflags, ID3DBlob** shader, ID3DBlob** error_messages) {
    pD3DCompile compile = load_compiler();
    // The output blobs are left as the caller set them; the failing result is all the backend
    // gets.
    if (!compile) return E_NOTIMPL;
    return compile(data, data_size, filename, defines, include, entrypoint, target, sflags, eflags,
                   shader, error_messages);
}

namespace velmora::app {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] The renderer
//-----------------------------------------------------------------------------

std::string utf8(const wchar_t* text) {
    // With length -1 the count includes the terminating null: "AB" gives n = 3 and a string of 2.
    // A failed conversion gives 0 and so an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 1 ? n - 1 : 0), '\0');
    // Writes n bytes, one more than size(): the last is a null that lands on the string's own
    // terminator.
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// "what: <the system's words> (0x...)"
std::string failure(const char* what, HRESULT hr) {
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer through this argument,
    // hence the cast and the LocalFree() below. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as no arguments are passed. For a code without a text, `message` stays null and only
    // the number is shown.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string words = message ? utf8(message) : "";
    if (message) LocalFree(message);
    // System messages end in a line break, which would split the line before the code.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    return std::string(what) + ": " + (words.empty() ? "" : words + " ") + "(" + code + ")";
}

// Takes the pointer by reference and clears it, so releasing the same member again does nothing;
// stop() relies on this.
template <class T> void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Holds its Direct3D objects as plain COM pointers, one reference each, which stop() gives back. A
// grown atlas is filled into next_ over several frames while the frames go on with the texture in
// use, then next_ becomes current_.
class D3d11Renderer final : public Renderer {
  public:
    explicit D3d11Renderer(bool warp) : warp_(warp) {}
    ~D3d11Renderer() override { stop(); }

    std::string_view name() const override { return warp_ ? "Direct3D 11 (WARP)" : "Direct3D 11"; }
    std::string_view key() const override { return "d3d11"; }
    // The window gets no OpenGL context; the swap chain made in start() presents into it instead.
    void window_hints() const override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

    std::string start(GLFWwindow* window) override {
        window_ = window;
        // Zeroed, so the buffer's width and height are 0 and DXGI takes the size of the window's
        // client area.
        DXGI_SWAP_CHAIN_DESC sd{};
        sd.BufferCount = 2;
        sd.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        sd.OutputWindow = glfwGetWin32Window(window);
        sd.SampleDesc.Count = 1;
        sd.Windowed = TRUE;
        // The back buffer's content is undefined after a present, so no frame may build on the one
        // before.
        sd.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        // The backend's shaders are of shader model 4.0: feature level 10_0 at the least.
        const D3D_FEATURE_LEVEL wanted[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                            D3D_FEATURE_LEVEL_10_0};
        // The levels are tried in the order listed and the first the driver grants ends up in
        // level_.
        HRESULT hr = D3D11CreateDeviceAndSwapChain(
            nullptr, warp_ ? D3D_DRIVER_TYPE_WARP : D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, wanted,
            static_cast<UINT>(std::size(wanted)), D3D11_SDK_VERSION, &sd, &swap_chain_, &device_,
            &level_, &context_);
        if (FAILED(hr)) return fail(failure("no Direct3D 11 device of feature level 10_0", hr));
        if (std::string problem = make_target(); !problem.empty()) return fail(problem);
        if (!ImGui_ImplDX11_Init(device_, context_))
            return fail("the Direct3D 11 backend did not start");
        // Set only once Init has succeeded, because stop() may shut down only a backend that was
        // initialised.
        backend_ = true;
        // The backend would otherwise make these at its first new frame; made here, a failure
        // still lets the chain go on to the next renderer.
        if (!ImGui_ImplDX11_CreateDeviceObjects())
            return fail(g_compiler_problem.empty()
                            ? "the shaders (vs_4_0, ps_4_0) or the font texture could not be made"
                            : g_compiler_problem);
        describe();
        return {};
    }

    std::string device() const override { return device_name_; }

    void new_frame() override { ImGui_ImplDX11_NewFrame(); }

    bool upload_atlas_step(ImFontAtlas& atlas) override {
        unsigned char* alpha = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsAlpha8(&alpha, &w, &h);
        // A different atlas starts from row 0 and drops whatever an unfinished upload had filled.
        if (target_ != &atlas) {
            target_ = &atlas;
            rows_done_ = 0;
            release(next_.texture);
            D3D11_TEXTURE2D_DESC desc{};
            desc.Width = static_cast<UINT>(w);
            desc.Height = static_cast<UINT>(h);
            desc.MipLevels = 1;
            desc.ArraySize = 1;
            desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            desc.SampleDesc.Count = 1;
            desc.Usage = D3D11_USAGE_DEFAULT;
            desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
            if (FAILED(device_->CreateTexture2D(&desc, nullptr, &next_.texture))) {
                // Nothing to draw the grown atlas with: it is put in place with the old
                // texture rather than never (its new characters show as blocks).
                atlas.SetTexID(current_view());
                target_ = nullptr;
                return true;
            }
        }
        // Whole rows that fit in slice_bytes, but no more than are left: at width 2048 a row takes
        // 8192 bytes, so 512 rows go per call and a height of 2048 takes four calls. At least one
        // row goes each time, so the upload always advances.
        const int rows = std::min(h - rows_done_, std::max(1, slice_bytes / (w * 4)));
        staging_.resize(static_cast<size_t>(rows) * static_cast<size_t>(w));
        const unsigned char* src = alpha + static_cast<size_t>(rows_done_) * static_cast<size_t>(w);
        for (size_t i = 0; i < staging_.size(); ++i) staging_[i] = IM_COL32(255, 255, 255, src[i]);
        // Right, bottom and back are exclusive: the second slice of that atlas has top 512 and
        // bottom 1024.
        const D3D11_BOX box{0,
                            static_cast<UINT>(rows_done_),
                            0,
                            static_cast<UINT>(w),
                            static_cast<UINT>(rows_done_ + rows),
                            1};
        // The source is copied before the call returns, so staging_ can be refilled for the next
        // slice.
        context_->UpdateSubresource(next_.texture, 0, &box, staging_.data(),
                                    static_cast<UINT>(w) * 4, 0);
        rows_done_ += rows;
        if (rows_done_ < h) return false;
        D3D11_SHADER_RESOURCE_VIEW_DESC view{};
        view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipLevels = 1;
        // The view is made only after the last row. If that fails, current_ is untouched and the
        // grown atlas shares the view already in use.
        if (FAILED(device_->CreateShaderResourceView(next_.texture, &view, &next_.view))) {
            release(next_.texture);
            atlas.SetTexID(current_view());
            target_ = nullptr;
            return true;
        }
        atlas.SetTexID(next_.view);
        // The start-up texture stays the backend's (it releases it when it stops).
        release(current_.view);
        release(current_.texture);
        // Copies bare pointers without adding references, so next_ must be emptied at once, or
        // stop() would release the same objects twice.
        current_ = next_;
        next_ = {};
        target_ = nullptr;
        staging_ = {};
        return true;
    }

    void render(ImDrawData& data, ImVec4 clear, int width, int height) override {
        // A minimised window has a framebuffer of size 0; the target is kept as it is until there
        // is a size again.
        if (width <= 0 || height <= 0) return;
        if (width != width_ || height != height_) {
            // ResizeBuffers() fails while a view of the back buffer is held, so the view goes
            // first. In the call, count 0 and the unknown format keep what the swap chain has.
            release(target_view_);
            swap_chain_->ResizeBuffers(0, static_cast<UINT>(width), static_cast<UINT>(height),
                                       DXGI_FORMAT_UNKNOWN, 0);
            if (!make_target().empty()) return;
        }
        const float colour[4] = {clear.x, clear.y, clear.z, clear.w};
        // The backend sets its own viewport and shaders but draws into whichever target is bound.
        context_->OMSetRenderTargets(1, &target_view_, nullptr);
        context_->ClearRenderTargetView(target_view_, colour);
        ImGui_ImplDX11_RenderDrawData(&data);
    }

    void present() override { swap_chain_->Present(1, 0); }

    // Copes with a start() that broke off half way, since null pointers are skipped. A started
    // backend must be shut down while ImGui's context still exists, as its state hangs on that
    // context; this holds for the destructor too.
    void stop() override {
        release(next_.view);
        release(next_.texture);
        release(current_.view);
        release(current_.texture);
        if (backend_) ImGui_ImplDX11_Shutdown();
        backend_ = false;
        release(target_view_);
        release(swap_chain_);
        release(context_);
        release(device_);
        target_ = nullptr;
    }

  private:
    struct Texture {
        ID3D11Texture2D* texture = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
    };
    static constexpr int slice_bytes = 4 << 20; // a 1024 x 1024 atlas in one frame

    // Each failing return of start() passes through here, so a failed start leaves no device or
    // swap chain on the window.
    std::string fail(std::string problem) {
        stop();
        return problem;
    }

    // Until a first grown atlas is in place current_ is empty, and the view in use is the
    // backend's start-up texture, found through the atlas ImGui draws with. The grown atlas must
    // therefore not be in ImGui's IO yet.
    ImTextureID current_view() const {
        return current_.view ? static_cast<ImTextureID>(current_.view)
                             : ImGui::GetIO().Fonts->TexID;
    }

    // Expects target_view_ to be null, as it is at the start and after render() has released it; a
    // view still there would be overwritten and leak.
    std::string make_target() {
        ID3D11Texture2D* back = nullptr;
        HRESULT hr =
            swap_chain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back));
        if (FAILED(hr)) return failure("no back buffer", hr);
        hr = device_->CreateRenderTargetView(back, nullptr, &target_view_);
        D3D11_TEXTURE2D_DESC desc{};
        back->GetDesc(&desc);
        // The size is read back from the buffer, not taken from the request: if a resize did not
        // take, it still differs from the window's and render() tries again next frame.
        width_ = static_cast<int>(desc.Width);
        height_ = static_cast<int>(desc.Height);
        // GetBuffer() added a reference; it goes on both paths, as one left over would block later
        // resizes. The view holds its own.
        back->Release();
        return FAILED(hr) ? failure("no render target", hr) : std::string();
    }

    // The adapter's name and the feature level, for the user and the log.
    void describe() {
        // If a step of the adapter query fails, the text is the feature level alone.
        device_name_.clear();
        IDXGIDevice* dxgi = nullptr;
        if (SUCCEEDED(
                device_->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)))) {
            IDXGIAdapter* adapter = nullptr;
            DXGI_ADAPTER_DESC desc{};
            if (SUCCEEDED(dxgi->GetAdapter(&adapter)) && SUCCEEDED(adapter->GetDesc(&desc)))
                device_name_ = utf8(desc.Description);
            release(adapter);
            dxgi->Release();
        }
        char level[32];
        // The level's number holds major and minor in two hex digits: 0xa100 gives 10 and 1, shown
        // as "feature level 10_1".
        std::snprintf(level, sizeof level, "feature level %d_%d", (level_ >> 12) & 0xF,
                      (level_ >> 8) & 0xF);
        device_name_ += (device_name_.empty() ? "" : ", ") + std::string(level);
    }

    bool warp_;
    GLFWwindow* window_ = nullptr;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IDXGISwapChain* swap_chain_ = nullptr;
    ID3D11RenderTargetView* target_view_ = nullptr;
    D3D_FEATURE_LEVEL level_ = D3D_FEATURE_LEVEL_10_0;
    bool backend_ = false;
    // Size of the back buffer, not of the window; a difference between them makes render() resize.
    int width_ = 0, height_ = 0;
    std::string device_name_;
    // The atlas being uploaded, null between uploads; it is only compared, never read through.
    const ImFontAtlas* target_ = nullptr;
    int rows_done_ = 0;
    Texture next_, current_;
    std::vector<ImU32> staging_;
};

} // namespace

// Constructing them touches no graphics driver before start(), so a chain can be built merely to
// read its keys.
void add_native_renderers(std::vector<std::unique_ptr<Renderer>>& chain) {
    chain.push_back(std::make_unique<D3d11Renderer>(false));
    chain.push_back(std::make_unique<D3d11Renderer>(true));
}

} // namespace velmora::app
