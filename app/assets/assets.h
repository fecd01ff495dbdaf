#pragma once
// The compiled-in images: call once before the first use of ":/assets/...".
namespace yosk::assets {
void initAssets();
}
