#pragma once
// The face cascade as the engine looks with it, for tests that check where the
// made clips show faces. Header only: its users link OpenCV themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "testing/portrait_scene.hpp"

namespace testing_support {

// The cascade as the engine uses it, on grey pictures.
class FaceLook {
 public:
  FaceLook() { EXPECT_TRUE(cascade_.load(kFaceCascade.string())) << kFaceCascade; }
  std::vector<cv::Rect> in(const std::string& grey, int width, int height) {
    cv::Mat picture(height, width, CV_8UC1, const_cast<char*>(grey.data()));
    cv::Mat levelled;
    cv::equalizeHist(picture, levelled);
    std::vector<cv::Rect> found;
    cascade_.detectMultiScale(levelled, found, 1.1, 4, 0, cv::Size(24, 24));
    return found;
  }

 private:
  cv::CascadeClassifier cascade_;
};

}  // namespace testing_support
